"""An SMTP server on loopback for the tests of the server path: STARTTLS
with a test certificate, AUTH LOGIN only once encrypted, and every message
stored as a file. Prints nothing; writes its port to --port-file when it
listens.

Run with Debian's python3 (python3-aiosmtpd).
"""
import argparse
import os
import socket
import ssl
import logging
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def main():
    # aiosmtpd logs a warning about its own use of a deprecated attribute.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--log", help='a line "AUTH <account>" per login, "MSG <client port> '
                        '<tls 0|1>" per message')
    args = parser.parse_args()
    log = open(args.log, "a") if args.log else None

    def note(line):
        if log:
            log.write(line + "\n")
            log.flush()

    def authenticator(server, session, envelope, mechanism, auth_data):
        note("AUTH %s" % getattr(auth_data, "login", b"").decode(errors="replace"))
        good = (isinstance(auth_data, LoginPassword)
                and auth_data.login.decode() == args.user
                and auth_data.password.decode() == args.password)
        # handled=False makes the server answer a refusal with 535.
        return AuthResult(success=True) if good else AuthResult(success=False, handled=False)

    class Store:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Store.count += 1
            path = os.path.join(args.maildir, "%d.eml" % Store.count)
            with open(path, "wb") as out:
                out.write(("X-Rcpt: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
                out.write(envelope.original_content or envelope.content)
            note("MSG %d %d" % (session.peer[1], 1 if session.ssl else 0))
            return "250 OK"

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)

    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()

    controller = Controller(Store(), hostname="127.0.0.1", port=port, tls_context=context,
                            require_starttls=False, authenticator=authenticator,
                            auth_required=True, auth_require_tls=True)
    controller.start()
    with open(args.port_file + ".part", "w") as out:
        out.write(str(port))
    os.rename(args.port_file + ".part", args.port_file)
    time.sleep(args.seconds)
    controller.stop()


if __name__ == "__main__":
    main()
