#!/usr/bin/env bash
# Times `norvale-tables generate` for the full default sample data (150 000
# USA and 20 000 Canada records, "My Contacts", "RemoveEmails", "Labels")
# and, as the anchor, sqlite3 loading the same USA records from CSV into a
# table with the same columns and the same two indexes (sqlite stores the
# addresses in plain text: it enciphers nothing). Also times the dump.
#
#   bench/media/generate_bench.sh [BUILD_DIR]     (default: build/)
#
# Fails when the generation takes longer than the build may spend on it.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${1:-${NORVALE_BUILD_DIR:-$HERE/../../build}}
TOOL=$BUILD/tools/norvale-tables/norvale-tables
GOAL_SECONDS=15
if [ ! -x "$TOOL" ]; then
  echo "generate_bench: $TOOL is missing; build first" >&2
  exit 1
fi
if ! command -v sqlite3 >/dev/null; then
  echo "generate_bench: sqlite3 is missing (./norvale deps installs it)" >&2
  exit 1
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s%N; }
# Seconds between two readings of now(), with two decimals.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

start=$(now)
"$TOOL" generate "$WORK/data" | sed 's/^/  /'
generate=$(elapsed "$start" "$(now)")

start=$(now)
"$TOOL" dump "$WORK/data/USA Media.mti" --csv --key KWT904 >"$WORK/usa.csv"
dumped=$(elapsed "$start" "$(now)")

start=$(now)
sqlite3 "$WORK/usa.db" <<SQL
CREATE TABLE media (RecordID INTEGER PRIMARY KEY, MediaType TEXT, Magazine_category TEXT,
  MediaName TEXT, FirstName TEXT, LastName TEXT, Address1 TEXT, Address2 TEXT, City TEXT,
  State TEXT, Zip TEXT, Country TEXT, Phone TEXT, Fax TEXT, Email TEXT, WebSite TEXT);
CREATE INDEX ByMediaName ON media (MediaName COLLATE NOCASE);
.import --csv --skip 1 $WORK/usa.csv media
SQL
anchor=$(elapsed "$start" "$(now)")
rows=$(sqlite3 "$WORK/usa.db" 'SELECT count(*) FROM media')

printf '%-44s %8s s\n' "norvale-tables generate, all tables (wall)" "$generate"
printf '%-44s %8s s   (%s records)\n' "sqlite3 .import of the USA records (anchor)" "$anchor" "$rows"
printf '%-44s %8s s\n' "norvale-tables dump --csv --key, USA" "$dumped"
printf '%-44s %8s s\n' "goal for the generation" "$GOAL_SECONDS"
if awk -v t="$generate" -v g="$GOAL_SECONDS" 'BEGIN { exit !(t > g) }'; then
  echo "generate_bench: the generation took longer than $GOAL_SECONDS s" >&2
  exit 1
fi
