#include "FtpState.h"

namespace km7t {

const char* ToString(FtpState state) {
    switch (state) {
    case FtpState::Stop: return "Stop";
    case FtpState::CheckArguments: return "CheckArguments";
    case FtpState::Resolve: return "Resolve";
    case FtpState::TcpConnect: return "TcpConnect";
    case FtpState::ImplicitTls: return "ImplicitTls";
    case FtpState::Greeting: return "Greeting";
    case FtpState::AuthTls: return "AuthTls";
    case FtpState::ControlTls: return "ControlTls";
    case FtpState::User: return "User";
    case FtpState::Pass: return "Pass";
    case FtpState::Pbsz: return "Pbsz";
    case FtpState::Prot: return "Prot";
    case FtpState::CwdHome: return "CwdHome";
    case FtpState::Pasv: return "Pasv";
    case FtpState::DataConnect: return "DataConnect";
    case FtpState::Cwd: return "Cwd";
    case FtpState::OpenLocalFile: return "OpenLocalFile";
    case FtpState::Type: return "Type";
    case FtpState::Stor: return "Stor";
    case FtpState::DataTls: return "DataTls";
    case FtpState::Transfer: return "Transfer";
    case FtpState::DataClose: return "DataClose";
    case FtpState::Final: return "Final";
    case FtpState::Rnfr: return "Rnfr";
    case FtpState::Rnto: return "Rnto";
    case FtpState::DeleteOlder: return "DeleteOlder";
    case FtpState::DeletePartial: return "DeletePartial";
    case FtpState::Quit: return "Quit";
    }
    return "?";
}

// The steps the dialogue always had keep their numbers, so old and new
// lines compare; the steps of the rename after the upload come between the
// final reply and QUIT.
int StepNumber(FtpState s) {
    switch (s) {
    case FtpState::Stop: return 0;
    case FtpState::CheckArguments: return 60;
    case FtpState::Resolve: return 85;
    case FtpState::TcpConnect: return 110;
    case FtpState::ImplicitTls: return 115;
    case FtpState::Greeting: return 120;
    case FtpState::AuthTls: return 125;
    case FtpState::ControlTls: return 127;
    case FtpState::User: return 133;
    case FtpState::Pass: return 148;
    case FtpState::Pbsz: return 152;
    case FtpState::Prot: return 155;
    case FtpState::CwdHome: return 160;
    case FtpState::Pasv: return 173;
    case FtpState::DataConnect: return 223;
    case FtpState::Cwd: return 288;
    case FtpState::OpenLocalFile: return 300;
    case FtpState::Type: return 314;
    case FtpState::Stor: return 359;
    case FtpState::DataTls: return 365;
    case FtpState::Transfer: return 380;
    case FtpState::DataClose: return 400;
    case FtpState::Final: return 422;
    case FtpState::Rnfr: return 424;
    case FtpState::Rnto: return 426;
    case FtpState::DeleteOlder: return 428;
    case FtpState::DeletePartial: return 430;
    case FtpState::Quit: return 440;
    }
    return 0;
}

}  // namespace km7t
