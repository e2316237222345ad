#!/usr/bin/env bash
# Times the start of build/bin/norvale to a usable window with "USA Media"
# (its tree built, step 3 painted), beside the sqlite3 shell opening the
# same records and walking them in the tree's order, on a 1600x1000 Xvfb
# screen; medians of RUNS runs (default 7), with the time per phase.
#
#   bench/app/startup_bench.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=$(cd "${1:-${NORVALE_BUILD_DIR:-$HERE/../../build}}" && pwd)
for tool in xvfb-run sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "startup_bench: $tool is missing (./norvale deps installs it)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1600x1000x24" python3 "$HERE/startup_bench.py" "$BUILD"
