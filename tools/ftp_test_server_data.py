# Data connection of tools/ftp-test-server: the fault injection on uploads,
# the handler classes of plain FTP and of FTPS. Imported by the script (see
# its header for the faults).

import logging
import socket
import struct

from pyftpdlib.handlers import DTPHandler, FTPHandler

from ftp_test_server_control import Config, ControlMixin

SLOW_DATA_RCVBUF = 16384
TCP_STATE_CLOSE = 7  # tcpi_state after a reset (a clean end leaves CLOSE_WAIT)


class DataMixin:
    """Fault injection on the data connection."""

    def __init__(self, sock, cmd_channel):
        self._received = 0
        self._resume_call = None
        # No Nagle delay for the small TLS records at the end (close_notify).
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if Config.has("slow-data"):
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SLOW_DATA_RCVBUF)
        except OSError:
            pass
        super().__init__(sock, cmd_channel)

    def recv(self, buffer_size):
        rate = Config.faults.get("slow-data", 0)
        if rate and self.receive:
            buffer_size = min(buffer_size, max(1, rate // 10))
        chunk = super().recv(buffer_size)
        if not chunk or not self.receive:
            return chunk
        self._received += len(chunk)
        cut = Config.faults.get("cut-data")
        if cut is not None and self._received >= cut:
            # After this chunk is written: nothing more is read.
            self._pause_reading()
            self.ioloop.call_later(0, self._cut, _errback=self.handle_error)
        elif rate:
            self._pause_reading()
            self._resume_call = self.ioloop.call_later(
                len(chunk) / float(rate), self._resume_reading, _errback=self.handle_error)
        return chunk

    def _pause_reading(self):
        # A reset still wakes the channel (the poller reports it whatever
        # events are asked for), so a cut-off client is noticed at once.
        self._wanted_io_events = 0
        self.modify_ioloop_events(0)

    def _resume_reading(self):
        self._resume_call = None
        if not self._closed:
            self._wanted_io_events = self.ioloop.READ
            self.modify_ioloop_events(self.ioloop.READ)

    def _cut(self):
        if self._closed:
            return
        try:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        except (OSError, AttributeError):
            pass
        self.transfer_finished = False
        self._resp = ("426 Connection cut by the server; transfer aborted.", logging.info)
        self.close()

    def close(self):
        if self._resume_call is not None and not self._resume_call.cancelled:
            self._resume_call.cancel()
        self._resume_call = None
        # pyftpdlib takes any end of the data connection for the end of the
        # upload and answers 226. Here an upload whose data connection was
        # reset (the bytes in flight are lost) or, with TLS, that ended
        # without the client's close_notify (possibly cut short) is
        # incomplete: 426.
        if not self._closed and self.receive and self.transfer_finished:
            why = self._incomplete_reason()
            if why:
                self.transfer_finished = False
                self._resp = ("426 %s; transfer aborted." % why, logging.info)
        super().close()

    def _incomplete_reason(self):
        try:
            state = self.socket.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)
        except (OSError, AttributeError):
            return None
        if len(state) == 1 and state[0] == TCP_STATE_CLOSE:
            return "Connection reset"
        return None

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        if Config.has("stall-data"):
            if getattr(self, "_ssl_accepting", False):
                self._stall_after_handshake = True
            else:
                self._stall()

    def _stall(self):
        # Neither read nor write: the client's data fills the buffers.
        self._wanted_io_events = 0
        self.modify_ioloop_events(0)


class PlainControl(ControlMixin, FTPHandler):
    pass


class PlainData(DataMixin, DTPHandler):
    pass


def make_tls_classes(cert, key, implicit):
    from OpenSSL import SSL
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    context = SSL.Context(SSL.TLS_SERVER_METHOD)
    context.set_options(SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_COMPRESSION)
    context.use_certificate_chain_file(cert)
    context.use_privatekey_file(key)
    context.check_privatekey()
    # Lets data connections resume the control connection's session.
    context.set_session_id(b"km7t-ftp-test")
    session_reused = getattr(SSL._lib, "SSL_session_reused", None)

    class TlsData(DataMixin, TLS_DTPHandler):
        _stall_after_handshake = False

        def readable(self):
            # pyftpdlib 1.5.7 closes a data connection that becomes readable
            # before STOR/RETR set it up (DTPHandler.readable), and a TLS
            # handshake makes it readable: a client that shakes hands right
            # after connecting got a reset. While the handshake runs the
            # connection must stay readable.
            if self._ssl_accepting:
                return True
            return super().readable()

        def _incomplete_reason(self):
            if isinstance(self.socket, SSL.Connection):
                if not self.socket.get_shutdown() & SSL.RECEIVED_SHUTDOWN:
                    return "TLS data connection ended without close_notify"
                return None
            return super()._incomplete_reason()

        def handle_ssl_established(self):
            state = "established"
            if session_reused is not None:
                state = "resumed" if session_reused(self.socket._ssl) else "new"
            Config.log.event("tls-data " + state)
            if self._stall_after_handshake:
                self._stall_after_handshake = False
                self._stall()

    class TlsControl(ControlMixin, TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        ssl_context = context
        dtp_handler = TlsData

        def __init__(self, *args, **kwargs):
            self._greet_after_handshake = False
            super().__init__(*args, **kwargs)
            if implicit and self.connected:
                self._pbsz = True
                self._prot = True

        def handle(self):
            if not implicit:
                return super().handle()
            self.on_connect()
            if not self._closed and not self._closing:
                self._greet_after_handshake = True
                self.secure_connection(self.ssl_context)

        def handle_ssl_established(self):
            if self._greet_after_handshake:
                self._greet_after_handshake = False
                self._send_greeting()

        def flush_account(self):
            super().flush_account()
            if implicit:
                self._pbsz = True
                self._prot = True

        def ftp_AUTH(self, line):
            arg = line.upper()
            if isinstance(self.socket, SSL.Connection):
                self.respond("503 Already using TLS.")
            elif arg in ("TLS", "TLS-C", "SSL", "TLS-P"):
                self.respond("234 AUTH %s successful." % arg)
                self._after_output(lambda: self.secure_connection(self.ssl_context))
            else:
                self.respond("502 Unrecognized encryption type (use TLS or SSL).")

    return TlsControl
