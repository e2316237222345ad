#!/usr/bin/env bash
# Both delivery paths beside Postfix's smtp-source, all against one
# smtp-sink on loopback: 2 000 messages of about 4 KB with 10 connections,
# the direct mailer asking dnsmasq for the mail exchangers of 20 domains,
# bare and inside a mailing's sending run (ledger, journal on the disk,
# status lines), and that run again with a personal release (each
# recipient's name in To and a greeting filled from the record).
# Then the memory of a direct mailer with 100 000 recipients queued, the
# cost of a DKIM signature per message beside OpenSSL's signing rate, and
# the preparation of a mailing to every record of "USA Media".
#
#   bench/delivery/delivery_bench.sh [BUILD_DIR]
set -euo pipefail

BUILD=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}
BENCH="$BUILD/bench/delivery/mail_bench"
MESSAGES=${MESSAGES:-2000}
SESSIONS=10
for tool in /usr/sbin/smtp-sink /usr/sbin/smtp-source /usr/sbin/dnsmasq "$BENCH"; do
  [ -x "$tool" ] || { echo "delivery_bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

SMTP_PORT=$(free_port)
DNS_PORT=$(free_port)
sink_user=()
[ "$(id -u)" -eq 0 ] && sink_user=(-u nobody)  # as root, smtp-sink must be told whom to become
timeout 600 /usr/sbin/smtp-sink "${sink_user[@]}" -M 1000000 "127.0.0.1:$SMTP_PORT" 256 &
pids+=($!)
mx=()
for d in $(seq 0 19); do mx+=("--mx-host=d$d.test,mx.example.test,10"); done
timeout 600 /usr/sbin/dnsmasq -k --conf-file=/dev/null --port="$DNS_PORT" --listen-address=127.0.0.1 \
  --bind-interfaces --no-resolv --no-hosts --pid-file="$work/dnsmasq.pid" --user="$(id -un)" --local=/test/ \
  "${mx[@]}" --host-record=mx.example.test,127.0.0.1 &
pids+=($!)
sleep 0.5

ROUNDS=${ROUNDS:-5}
echo "$MESSAGES messages of about 4 KB, $SESSIONS connections, smtp-sink on 127.0.0.1:$SMTP_PORT"
echo "each figure the median of $ROUNDS rounds, the three taking turns"
rate() { sed -E 's/.*: ([0-9]+) msg\/s.*/\1/' <<<"$1"; }
# The direct mailer reports its end a fixed 100 ms after the last result;
# its sending rate is taken to the last result.
sending_rate() { sed -E 's/.*last result after [0-9.]+ s, ([0-9]+) msg\/s.*/\1/' <<<"$1"; }
anchors=() directs=() sendings=() ledgers=() personals=() servers=()
for round in $(seq "$ROUNDS"); do
  start=$(date +%s.%N)
  /usr/sbin/smtp-source -f press@example.com -t rcpt@example.test -l 4096 -m "$MESSAGES" \
    -s "$SESSIONS" "127.0.0.1:$SMTP_PORT"
  end=$(date +%s.%N)
  anchors+=("$(python3 -c "print(round($MESSAGES / ($end - $start)))")")
  line=$("$BENCH" direct 127.0.0.1 "$DNS_PORT" "$SMTP_PORT" "$MESSAGES" 20 "$SESSIONS")
  directs+=("$(rate "$line")")
  sendings+=("$(sending_rate "$line")")
  line=$("$BENCH" ledger 127.0.0.1 "$DNS_PORT" "$SMTP_PORT" "$MESSAGES" 20 "$SESSIONS")
  ledgers+=("$(sending_rate "$line")")
  line=$("$BENCH" ledger 127.0.0.1 "$DNS_PORT" "$SMTP_PORT" "$MESSAGES" 20 "$SESSIONS" personal)
  personals+=("$(sending_rate "$line")")
  line=$("$BENCH" server "$SMTP_PORT" "$MESSAGES" "$SESSIONS")
  servers+=("$(rate "$line")")
done
echo "last direct run: $("$BENCH" direct 127.0.0.1 "$DNS_PORT" "$SMTP_PORT" "$MESSAGES" 20 "$SESSIONS")"
python3 - "${anchors[*]}" "${sendings[*]}" "${directs[*]}" "${ledgers[*]}" "${servers[*]}" \
  "${personals[*]}" <<'PY'
import statistics, sys
anchor, sending, direct, ledger, server, personal = (statistics.median(float(x) for x in arg.split())
                                                     for arg in sys.argv[1:])
print("smtp-source, 10 sessions (anchor)  %6.0f msg/s" % anchor)
print("direct mailer through dnsmasq      %6.0f msg/s  %.2fx  (goal >= 0.7)" % (sending, sending / anchor))
print("  to its finish event             %6.0f msg/s  %.2fx" % (direct, direct / anchor))
print("  in a sending run with the ledger %6.0f msg/s  %.2fx  (%.2f of the bare mailer; goal >= 0.9)"
      % (ledger, ledger / anchor, ledger / sending))
print("  the same, personal release        %6.0f msg/s  %.2fx  (%.2f of the plain one; goal >= 0.9)"
      % (personal, personal / anchor, personal / ledger))
print("server sender                      %6.0f msg/s  %.2fx  (goal >= 0.5)" % (server, server / anchor))
PY
"$BENCH" queue 100000
echo "goal for 100 000 queued recipients: under 64 MB"
# A DKIM signature per message beside OpenSSL's own RSA-2048 signing rate.
openssl genrsa -out "$work/dkim.pem" 2048 2>/dev/null
"$BENCH" sign "$work/dkim.pem" 2000
"$BENCH" fill 150000
openssl speed -seconds 2 rsa2048 2>/dev/null | awk '/^rsa 2048/ {print "openssl speed rsa2048 (anchor): " $6 " sign/s"}'
if [ -f "$BUILD/bin/USA Media.mti" ]; then
  "$BENCH" prepare "$BUILD/bin/USA Media.mti"
fi
