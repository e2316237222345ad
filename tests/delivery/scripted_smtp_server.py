"""A plain SMTP server on loopback that misbehaves on purpose, for the tests
of delivery straight to the recipients' servers: greylisting, fixed
replies to chosen recipients, a connection dropped after the message, a
slow answer to the end of DATA (before or after the message is stored, as a
real MTA stores it at the final dot), a message stored and then no answer
at all, a refused sender, a login offered without TLS, STARTTLS with a
self-signed certificate, a limit on messages per time (421 above it). Every
RCPT TO is logged as a line "RCPT <address> <code>" in --log, every login
as "AUTH <mechanism> <account>", every message taken as "MSG <client port>
<tls 0|1> <time>", every throttled MAIL FROM as "THROTTLED <time>"; every
message is stored as a file in
--maildir, its first line "X-Rcpt:" and the recipients. Writes its port to
--port-file when it listens.

Run with Debian's python3 (python3-aiosmtpd).
"""
import argparse
import asyncio
import logging
import os
import socket
import time

from aiosmtpd.controller import Controller


def free_port(host):
    probe = socket.socket()
    probe.bind((host, 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    # aiosmtpd logs a warning about its own use of a deprecated attribute.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--greylist", action="store_true")
    parser.add_argument("--answer", action="append", default=[], metavar="ADDRESS=REPLY")
    parser.add_argument("--close-after-data", action="store_true")
    parser.add_argument("--data-delay", type=float, default=0)
    parser.add_argument("--reply-delay", type=float, default=0,
                        help="store the message at the final dot, then wait before answering")
    parser.add_argument("--drop-after-store", action="store_true",
                        help="store the message, then close the connection without an answer")
    parser.add_argument("--mail-reply", help="the reply to every MAIL FROM")
    parser.add_argument("--data-reply", default="250 OK",
                        help="the reply to the final dot of a stored message")
    parser.add_argument("--rcpt-delay", type=float, default=0,
                        help="how long each RCPT TO waits for its reply")
    parser.add_argument("--login-in-clear", metavar="ACCOUNT:PASSWORD")
    parser.add_argument("--auth-mechanism", action="append", default=[],
                        help="a mechanism AUTH offers; the others are left out")
    parser.add_argument("--tls-cert", help="offer STARTTLS with this certificate (and --tls-key)")
    parser.add_argument("--tls-key")
    parser.add_argument("--throttle", metavar="N/SECONDS",
                        help="answer MAIL FROM with 421 and close when N messages came in the "
                             "last SECONDS")
    args = parser.parse_args()
    throttle = None
    if args.throttle:
        count, _, seconds = args.throttle.partition("/")
        throttle = (int(count), float(seconds))

    answers = {}
    for item in args.answer:
        address, _, reply = item.partition("=")
        answers[address.lower()] = reply
    log = open(args.log, "a")

    class Script:
        count = 0
        seen = set()

        taken = []  # times of the messages taken, for the throttle

        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            if args.mail_reply:
                return args.mail_reply
            if throttle:
                now = time.monotonic()
                Script.taken = [t for t in Script.taken if t > now - throttle[1]]
                if len(Script.taken) >= throttle[0]:
                    log.write("THROTTLED %.3f\n" % time.time())
                    log.flush()
                    # As real servers do: the reply, then the connection ends.
                    asyncio.get_running_loop().call_soon(server.transport.close)
                    return "421 4.7.0 Too many messages, slow down"
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return "250 OK"

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if args.rcpt_delay > 0:
                await asyncio.sleep(args.rcpt_delay)
            key = address.lower()
            if key in answers:
                reply = answers[key]
            elif args.greylist and key not in Script.seen:
                Script.seen.add(key)
                reply = "450 4.7.1 Greylisted, try again later"
            else:
                envelope.rcpt_tos.append(address)
                reply = "250 OK"
            # Flushed at once: the tests read the log while the server runs.
            log.write("RCPT %s %s\n" % (address, reply[:3]))
            log.flush()
            return reply

        async def handle_DATA(self, server, session, envelope):
            if args.data_delay > 0:
                await asyncio.sleep(args.data_delay)
            Script.count += 1
            # Written aside and renamed, so that a reader never counts a
            # message still being written.
            path = os.path.join(args.maildir, "%d.eml" % Script.count)
            with open(path + ".part", "wb") as out:
                out.write(("X-Rcpt: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
                out.write(envelope.original_content or envelope.content)
            os.rename(path + ".part", path)
            Script.taken.append(time.monotonic())
            log.write("MSG %d %d %.3f\n" % (session.peer[1], 1 if session.ssl else 0, time.time()))
            log.flush()
            if args.drop_after_store:
                server.transport.abort()
                return "250 OK"
            if args.reply_delay > 0:
                await asyncio.sleep(args.reply_delay)
            if args.close_after_data:
                # aiosmtpd writes the reply as soon as this returns, before
                # the loop runs again; closing on the next turn of the loop
                # lets the 250 out and nothing after it, not even a 221.
                asyncio.get_running_loop().call_soon(server.transport.close)
            return args.data_reply

    login = {}
    if args.login_in_clear:
        # AUTH offered on a connection that has no STARTTLS, as servers
        # that were set up carelessly do.
        from aiosmtpd.smtp import AuthResult

        account, _, password = args.login_in_clear.partition(":")

        def authenticate(server, session, envelope, mechanism, auth_data):
            login_name = getattr(auth_data, "login", b"") or b""
            log.write("AUTH %s %s\n" % (mechanism, login_name.decode(errors="replace")))
            log.flush()
            ok = (login_name.decode(errors="replace") == account and
                  (getattr(auth_data, "password", b"") or b"").decode(errors="replace") == password)
            return AuthResult(success=ok)

        login = {"authenticator": authenticate, "auth_require_tls": False}
        if args.auth_mechanism:
            offered = {m.upper() for m in args.auth_mechanism}
            login["auth_exclude_mechanism"] = [m for m in ("LOGIN", "PLAIN") if m not in offered]

    if args.tls_cert:
        import ssl

        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        login["tls_context"] = context
    port = args.port or free_port(args.host)
    controller = Controller(Script(), hostname=args.host, port=port, **login)
    controller.start()
    with open(args.port_file + ".part", "w") as out:
        out.write(str(port))
    os.rename(args.port_file + ".part", args.port_file)
    time.sleep(args.seconds)
    controller.stop()


if __name__ == "__main__":
    main()
