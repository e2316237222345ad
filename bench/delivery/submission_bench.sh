#!/usr/bin/env bash
# The server route against a submission server on loopback that wants
# STARTTLS and a login (aiosmtpd, tests/delivery/auth_smtp_server.py): 2 000
# messages of about 4 KB with 10 connections, sessions carrying up to 100
# messages (the default of "MessagesPerConnection"), beside the same
# messages sent by Python's smtplib over 10 connections that each log in
# once and carry their share to the end. Both against the same server in
# the same run, taking turns; every message counted as the server stored it.
#
#   bench/delivery/submission_bench.sh [BUILD_DIR]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:-$ROOT/build}
CLIENT="$BUILD/bench/delivery/submission_client"
SERVER="$ROOT/tests/delivery/auth_smtp_server.py"
MESSAGES=${MESSAGES:-2000}
CONNECTIONS=${CONNECTIONS:-10}
PER_SESSION=${PER_SESSION:-100}
ROUNDS=${ROUNDS:-3}
PYTHON=/usr/bin/python3  # Debian's, with python3-aiosmtpd
[ -x "$CLIENT" ] || { echo "submission_bench: $CLIENT is missing" >&2; exit 1; }
"$PYTHON" -c 'import aiosmtpd' 2>/dev/null || { echo "submission_bench: python3-aiosmtpd is missing" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -days 1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir "$work/mail"
"$PYTHON" "$SERVER" --port-file "$work/port" --cert "$work/cert.pem" --key "$work/key.pem" \
  --user press --password s3cret --maildir "$work/mail" --seconds 900 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "submission_bench: the server did not start" >&2; exit 1; }
PORT=$(cat "$work/port")

stored() { find "$work/mail" -name '*.eml' | wc -l; }
# Waits until the server has stored `want` messages in all (at most 30 s).
expect_stored() {
  local want=$1
  for _ in $(seq 300); do [ "$(stored)" -ge "$want" ] && break; sleep 0.1; done
  [ "$(stored)" -eq "$want" ] || { echo "submission_bench: the server stored $(stored), not $want" >&2; exit 1; }
}

anchor() {
  "$PYTHON" - "$PORT" "$work/cert.pem" "$MESSAGES" "$CONNECTIONS" "$work/wire.eml" <<'PY'
import smtplib, ssl, sys, threading, time
port, cert, count, connections, wire = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
message = open(wire, "rb").read()
context = ssl.create_default_context(cafile=cert)
failures = []

def worker(first):
    try:
        s = smtplib.SMTP("127.0.0.1", port, local_hostname="press.example.com")
        s.starttls(context=context)
        s.login("press", "s3cret")
        for i in range(first, count, connections):
            s.sendmail("press@example.com", ["r%d@d%d.test" % (i, i % 20)], message)
        s.quit()
    except Exception as e:
        failures.append(repr(e))

start = time.perf_counter()
threads = [threading.Thread(target=worker, args=(k,)) for k in range(connections)]
for t in threads: t.start()
for t in threads: t.join()
seconds = time.perf_counter() - start
print("smtplib %d messages in %.2f s: %.0f msg/s  sessions %d  failures %d"
      % (count, seconds, count / seconds, connections, len(failures)))
sys.exit(1 if failures else 0)
PY
}

echo "$MESSAGES messages of about 4 KB, $CONNECTIONS connections, STARTTLS and AUTH, aiosmtpd on 127.0.0.1:$PORT"
echo "each figure the median of $ROUNDS rounds, the two taking turns"
# Norvale first: it writes the message the anchor sends.
"$CLIENT" "$PORT" "$work/cert.pem" press s3cret 10 2 "$PER_SESSION" "$work/wire.eml" >/dev/null
total=10
expect_stored $total
rate() { sed -E 's/.*: ([0-9]+) msg\/s.*/\1/' <<<"$1"; }
sessions() { sed -E 's/.*sessions ([0-9]+).*/\1/' <<<"$1"; }
anchors=() ours=() opened=()
for round in $(seq "$ROUNDS"); do
  line=$(anchor)
  anchors+=("$(rate "$line")")
  total=$((total + MESSAGES)); expect_stored $total
  line=$("$CLIENT" "$PORT" "$work/cert.pem" press s3cret "$MESSAGES" "$CONNECTIONS" "$PER_SESSION")
  ours+=("$(rate "$line")")
  opened+=("$(sessions "$line")")
  total=$((total + MESSAGES)); expect_stored $total
done
echo "last round: $line"
"$PYTHON" - "${anchors[*]}" "${ours[*]}" "${opened[*]}" "$MESSAGES" "$CONNECTIONS" "$PER_SESSION" <<'PY'
import statistics, sys
anchor, ours, opened = (statistics.median(float(x) for x in arg.split()) for arg in sys.argv[1:4])
messages, connections, per_session = (int(x) for x in sys.argv[4:7])
print("smtplib, %d connections kept (anchor)   %6.0f msg/s  %.4f connections per message"
      % (connections, anchor, connections / messages))
print("server route, %3d messages a session   %6.0f msg/s  %.2fx  %.4f connections per message"
      % (per_session, ours, ours / anchor, opened / messages))
PY
