#!/usr/bin/env bash
# Converts a 10 KB and a 5 MB release-like RTF with norvale-rtf2html and with
# `unrtf --html` in the same run, and prints our figures beside unrtf's with
# the ratios, the linearity of our time and our peak memory.
#
#   bench/compose/rtf2html_bench.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD=${1:-${NORVALE_BUILD_DIR:-$HERE/../../build}}
TOOL=$BUILD/tools/norvale-rtf2html/norvale-rtf2html
if [ ! -x "$TOOL" ]; then
  echo "rtf2html_bench: $TOOL is missing; build first" >&2
  exit 1
fi
if ! command -v unrtf >/dev/null; then
  echo "rtf2html_bench: unrtf is missing (./norvale deps installs it)" >&2
  exit 1
fi
exec python3 "$HERE/rtf2html_bench.py" "$TOOL"
