#!/usr/bin/python3
"""A mail server for the mail client's tests, on 127.0.0.1.

Modes: "plain", "starttls" (offered), "require" (STARTTLS required before MAIL and AUTH),
"tls" (TLS from the first byte) run aiosmtpd with an authenticator that takes one user; "raw"
plays a script: the greeting, then one scripted answer per line received (one may start TLS).

First stdout line: {"port": N}. The log (one JSON object a line) records every AUTH
(mechanism, login, whether TLS was on, accepted) and every mail (envelope, TLS, content in hex).
Prompts: "stock" keeps aiosmtpd's LOGIN prompts, "username" asks "Username:" and "Password:".
"""
import argparse
import base64
import json
import socket
import sys
import threading
import time


def log_line(path, record):
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(record) + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_aiosmtpd(args):
    import ssl
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            log_line(args.log, {"event": "mail", "from": envelope.mail_from,
                                "rcpt": envelope.rcpt_tos, "tls": session.ssl is not None,
                                "content": envelope.original_content.hex()})
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        log_line(args.log, {"event": "auth", "mechanism": mechanism,
                            "login": auth_data.login.decode("latin-1") if isinstance(auth_data, LoginPassword) else "",
                            "tls": session.ssl is not None, "ok": ok})
        return AuthResult(success=ok)

    class UsernamePrompts(SMTP):
        AuthLoginUsernameChallenge = "Username:"
        AuthLoginPasswordChallenge = "Password:"

    tls_context = None
    if args.mode != "plain":
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.cert, args.key)

    class PeerController(Controller):
        def factory(self):
            cls = UsernamePrompts if args.prompts == "username" else SMTP
            return cls(self.handler, **self.SMTP_kwargs)

    kwargs = dict(hostname="127.0.0.1", authenticator=authenticator,
                  # With TLS from the first byte aiosmtpd sees no STARTTLS and would refuse AUTH.
                  auth_require_tls=args.mode == "require", auth_required=True)
    if args.mode in ("starttls", "require"):
        kwargs.update(tls_context=tls_context, require_starttls=args.mode == "require")
    if args.mode == "tls":
        kwargs.update(ssl_context=tls_context, server_hostname="localhost")
    # The controller binds a port it is given: one let go a moment ago may meanwhile have gone to
    # another program's socket, so a port that cannot be bound gets another.
    for attempt in range(20):
        port = free_port()
        controller = PeerController(Handler(), port=port, **kwargs)
        try:
            controller.start()
            break
        except (OSError, RuntimeError):
            if attempt == 19:
                raise
    print(json.dumps({"port": port}), flush=True)
    for _ in sys.stdin:
        pass
    controller.stop()


def run_raw(args):
    script = json.loads(args.script)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # A small window, so a client sending more than the script reads stalls soon.
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    print(json.dumps({"port": server.getsockname()[1]}), flush=True)

    def send(conn, answer):
        # An answer is a text, or a list of pieces sent 100 ms apart; null sends nothing;
        # {"text": T, "tls": true} sends T and then speaks TLS (--cert, --key) from there on.
        if answer is None:
            return conn
        if isinstance(answer, dict):
            conn.sendall(answer["text"].encode("latin-1"))
            if answer.get("tls"):
                import ssl
                context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                context.load_cert_chain(args.cert, args.key)
                conn = context.wrap_socket(conn, server_side=True)
            return conn
        for piece in answer if isinstance(answer, list) else [answer]:
            conn.sendall(piece.encode("latin-1"))
            time.sleep(0.1)
        return conn

    def serve(conn):
        log_line(args.log, {"event": "accepted"})
        with conn:
            conn = send(conn, script["greeting"])
            buffered = b""
            for answer in script["answers"]:
                while b"\r\n" not in buffered:
                    data = conn.recv(65536)
                    if not data:
                        return
                    buffered += data
                line, buffered = buffered.split(b"\r\n", 1)
                log_line(args.log, {"event": "line", "text": line.decode("latin-1")})
                try:
                    conn = send(conn, answer)
                except OSError:
                    return
            # The script is over: read no more, as a stalled server would not.
            time.sleep(60)

    def accept():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for _ in sys.stdin:
        pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user", default="alarm")
    p.add_argument("--password", default="secret")
    p.add_argument("--prompts", default="stock")
    p.add_argument("--script", default="{}")
    p.add_argument("--log", required=True)
    args = p.parse_args()
    (run_raw if args.mode == "raw" else run_aiosmtpd)(args)


if __name__ == "__main__":
    main()
