# Control connection of tools/ftp-test-server: the fault injection on
# replies and commands, the --log file and the faults the server runs with.
# Imported by the script (see its header for the faults and the log format).

import asynchat
import collections
import os

GREETING = "220 KM7T test FTP server ready."
MULTILINE_GREETING = ("220-KM7T test FTP server.\r\n"
                      " This line belongs to the greeting.\r\n"
                      "220-Uploads only.\r\n"
                      "220 Ready.")
LONG_LINE = 100000
SPLIT_GREETING_BYTES = 5
SPLIT_GREETING_PAUSE = 0.025
SPLIT_REPLY_PAUSE = 0.030


class EventLog:
    """The --log file: command lines and event lines, flushed one by one."""

    def __init__(self, path):
        self._file = open(path, "ab", buffering=0) if path else None

    @staticmethod
    def escape(raw):
        out = bytearray()
        for b in raw:
            if b < 0x20 or b == 0x7F:
                out += b"\\x%02x" % b
            else:
                out.append(b)
        return bytes(out)

    def command(self, raw):
        if self._file is None:
            return
        head = raw[:5].upper()
        if head == b"PASS" or head == b"PASS ":
            arg = raw[5:]
            masked = bytearray(raw[:5])
            for b in arg:
                masked += (b"\\x%02x" % b) if (b < 0x20 or b == 0x7F) else b"*"
            line = bytes(masked)
        else:
            line = self.escape(raw)
        self._file.write(line + b"\n")

    def event(self, text):
        if self._file is None:
            return
        raw = text.encode("utf-8", "surrogateescape")
        self._file.write(b"-- " + self.escape(raw) + b"\n")


class Config:
    faults = {}
    log = EventLog(None)

    @classmethod
    def has(cls, name):
        return name in cls.faults

    @classmethod
    def final_code(cls):
        if cls.has("final-fail"):
            return "451"
        if cls.has("final-250"):
            return "250"
        return "226"


FINAL_TEXTS = {
    "451": "451 Requested action aborted: local error in processing.",
    "250": "250 Transfer complete.",
}


def pad_last_line(text):
    """Pads the last line of a reply to LONG_LINE characters."""
    head, sep, last = text.rpartition("\r\n")
    filler = " long reply"
    if len(last) < LONG_LINE:
        last += (filler * (LONG_LINE // len(filler) + 1))[:LONG_LINE - len(last)]
    return head + sep + last


class ControlMixin:
    """Fault injection and logging for the control connection. Every byte of
    every reply goes through one output queue so that pauses and pieces keep
    their order, and actions that must follow a reply (switching to TLS,
    closing) wait for it."""

    # pyftpdlib settings
    unicode_errors = "surrogateescape"
    auth_failed_timeout = 0
    banner = "KM7T test FTP server ready."

    def __init__(self, *args, **kwargs):
        self._outq = collections.deque()
        self._pump_call = None
        self._current_cmd = ""
        self._current_arg = ""
        self._stor_path = None
        self._stor_preliminary = False
        self._final_prefix = ""
        super().__init__(*args, **kwargs)

    # --- output queue

    def _enqueue(self, delay, item):
        self._outq.append((delay, item))
        if self._pump_call is None:
            self._pump()

    def _pump(self):
        self._pump_call = None
        while self._outq:
            if self._closed:
                self._outq.clear()
                return
            delay, item = self._outq[0]
            if delay > 0:
                self._outq[0] = (0, item)
                self._pump_call = self.ioloop.call_later(
                    delay, self._pump, _errback=self.handle_error)
                return
            self._outq.popleft()
            if callable(item):
                item()
            else:
                asynchat.async_chat.push(self, item)

    def _after_output(self, action):
        """Runs action once every queued reply byte has been handed over."""
        if self._outq or self._pump_call is not None:
            self._enqueue(0, action)
        else:
            action()

    def _send(self, data, greeting=False):
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        if greeting and Config.has("split-greeting"):
            n = SPLIT_GREETING_BYTES
            pieces = [data[i:i + n] for i in range(0, len(data), n)]
            pause = SPLIT_GREETING_PAUSE
        elif Config.has("split-replies") and len(data) >= 6:
            pieces = [data[:3], data[3:-1], data[-1:]]
            pause = SPLIT_REPLY_PAUSE
        else:
            pieces = [data]
            pause = 0
        delay = Config.faults.get("slow-replies", 0) / 1000.0
        for i, piece in enumerate(pieces):
            self._enqueue(delay if i == 0 else pause, piece)

    def push(self, s):
        self._send(s)

    # --- replies

    def _send_greeting(self):
        text = MULTILINE_GREETING if Config.has("multiline-greeting") else GREETING
        if Config.faults.get("long-reply") == "":
            text = pad_last_line(text)
        self._send(text + "\r\n", greeting=True)

    def handle(self):
        self.on_connect()
        if not self._closed and not self._closing:
            self._send_greeting()

    def respond(self, resp, logfun=None):
        self._last_response = resp
        # pyftpdlib quotes the client's command in some replies: a control
        # character in it must not split or end the reply line.
        resp = "".join("?" if (ord(ch) < 0x20 or ord(ch) == 0x7F) else ch for ch in resp)
        code = resp[:3]
        prefix_sent = ""
        if self._stor_path is not None and code in ("226", "426", "421"):
            resp, prefix_sent = self._final_reply(resp)
            if resp is None:
                return
        elif self._stor_preliminary and code in ("125", "150"):
            self._stor_preliminary = False
            if Config.has("trailing-bytes") and not Config.has("no-final"):
                self._final_prefix = Config.final_code() + " "
                self._send(resp + "\r\n" + self._final_prefix)
                return
        target = Config.faults.get("long-reply")
        if target and target.upper() == self._current_cmd:
            resp = pad_last_line(resp)
        self._send(resp[len(prefix_sent):] + "\r\n")

    def _final_reply(self, resp):
        """The reply that ends a STOR: logs the file, applies the faults.
        Returns (reply or None, the part of it already sent)."""
        path, self._stor_path = self._stor_path, None
        try:
            size = os.path.getsize(path)
        except OSError:
            size = -1
        complete = resp.startswith("226")
        Config.log.event("%s %d %s" % ("stored" if complete else "incomplete",
                                       size, self._ftp_path(path)))
        prefix, self._final_prefix = self._final_prefix, ""
        if not complete:
            return (prefix + resp[4:] if prefix else resp), prefix
        if Config.has("no-final"):
            return None, ""
        code = Config.final_code()
        if code != "226":
            resp = FINAL_TEXTS[code]
        return resp, prefix

    def close_when_done(self):
        self._after_output(super().close_when_done)

    # --- commands

    def found_terminator(self):
        raw = b"".join(self._in_buffer)
        Config.log.command(raw)
        cmd = raw.split(b" ", 1)[0].upper()
        self._current_cmd = cmd.decode("ascii", "replace")
        self._current_arg = raw[len(cmd) + 1:].decode("utf-8", "surrogateescape")
        super().found_terminator()

    def on_connect(self):
        Config.log.event("connect")

    def on_disconnect(self):
        # Runs after the close, so an unfinished upload's file is closed.
        if self._stor_path is not None:
            path, self._stor_path = self._stor_path, None
            try:
                size = os.path.getsize(path)
            except OSError:
                size = -1
            Config.log.event("incomplete %d %s" % (size, self._ftp_path(path)))
        Config.log.event("disconnect")

    def _ftp_path(self, path):
        root = self.authorizer.get_home_dir(self.username) if self.username else ""
        if root and (path == root or path.startswith(root.rstrip("/") + "/")):
            return "/" + path[len(root):].lstrip("/")
        return path

    def _login(self, code, text, password):
        home = self.authorizer.get_home_dir(self.username)
        self.respond("%s %s" % (code, text))
        self.authenticated = True
        self.password = password
        self.attempted_logins = 0
        self.fs = self.abstracted_fs(home, self)
        self.on_login(self.username)

    def ftp_USER(self, line):
        if Config.has("user-230") and not self.authenticated:
            self.username = line
            if self.authorizer.has_user(line):
                self._login("230", "Login successful; no password needed.", "")
            else:
                self.username = ""
                self.respond("530 Login incorrect.")
            return
        super().ftp_USER(line)

    def ftp_PASS(self, line):
        if self.authenticated:
            self.respond("503 User already authenticated.")
        elif not self.username:
            self.respond("503 Login with USER first.")
        elif Config.has("login-fail"):
            self.respond("530 Login incorrect.")
        else:
            try:
                self.authorizer.validate_authentication(self.username, line, self)
            except Exception:
                self.respond("530 Login incorrect.")
            else:
                if Config.has("pass-202"):
                    self._login("202", "Login successful; password superfluous.", line)
                else:
                    self._login("230", "Login successful.", line)
        if Config.has("drop-after-pass"):
            self.close_when_done()

    def ftp_CWD(self, path):
        target = Config.faults.get("cwd-fail")
        if target is not None and (target == "" or target == self._current_arg):
            self.respond("550 Failed to change directory.")
            return None
        return super().ftp_CWD(path)

    def _close_data(self):
        self._shutdown_connecting_dtp()
        if self.data_channel is not None:
            self.data_channel.close()
            self.data_channel = None

    def ftp_STOR(self, file, mode="w"):
        if Config.has("stor-fail"):
            self._close_data()
            self.respond("550 Permission denied.")
            return None
        if Config.has("stor-no-preliminary"):
            self._close_data()
            self.respond("200 Command okay.")
            return None
        self._stor_preliminary = True
        try:
            result = super().ftp_STOR(file, mode)
        finally:
            self._stor_preliminary = False
        if result is not None:
            self._stor_path = result
        return result

    def ftp_DELE(self, path):
        if Config.has("dele-fail"):
            self.respond("550 Permission denied.")
            return None
        return super().ftp_DELE(path)

    def ftp_RNFR(self, path):
        if Config.has("no-rename"):
            self.respond("502 Command not implemented.")
            return None
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        if Config.has("no-rename"):
            self._rnfr = None
            self.respond("502 Command not implemented.")
            return None
        if Config.has("rename-no-replace") and self._rnfr and self.fs.lexists(path):
            self._rnfr = None
            self.respond("550 Cannot create a file when that file already exists.")
            return None
        return super().ftp_RNTO(path)

    def ftp_QUIT(self, line):
        if Config.has("stall-data") and self.data_channel is not None:
            self.data_channel.close()
            self.data_channel = None
        super().ftp_QUIT(line)

    def close(self):
        if self._pump_call is not None and not self._pump_call.cancelled:
            self._pump_call.cancel()
        self._pump_call = None
        super().close()
