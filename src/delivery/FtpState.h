#pragma once
// The steps of the upload client's dialogue (CKM7TFtpClientWinSock): the
// client is always in exactly one of them, and the diagnostic lines name the
// step a failure happened in by its number.
namespace km7t {

enum class FtpState {
    Stop,            // idle: nothing in progress
    CheckArguments,  // checking texts before anything is sent
    Resolve,         // looking the server address up
    TcpConnect,      // control connection
    ImplicitTls,     // TLS handshake on the control connection (FtpsMode 2)
    Greeting,        // 220
    AuthTls,         // AUTH TLS (FtpsMode 1)
    ControlTls,      // TLS handshake on the control connection (FtpsMode 1)
    User,
    Pass,
    Pbsz,
    Prot,
    CwdHome,         // CWD ./
    Pasv,
    DataConnect,
    Cwd,             // CWD <folder>
    OpenLocalFile,
    Type,
    Stor,
    DataTls,         // TLS handshake on the data connection
    Transfer,
    DataClose,
    Final,           // the reply after the data connection ended
    Rnfr,            // RNFR <temporary name>
    Rnto,            // RNTO <final name>
    DeleteOlder,     // DELE of an older file the server would not rename over
    DeletePartial,   // DELE of the file an unfinished upload left on the server
    Quit,
};

const char* ToString(FtpState state);

// The number the diagnostic line "<number>行:error code ..." gives the step.
int StepNumber(FtpState state);

}  // namespace km7t
