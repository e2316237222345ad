#!/usr/bin/env bash
# Starts Norvale under Xvfb and saves a PNG of each step, the busy panel, the
# About window and the splash, at 100 % and at 200 % scaling, then again on
# screens of 1600x1000 and 1024x700, where the window takes its default
# share of the screen.
#
#   tools/screenshots.sh [OUTDIR]      (default build/screenshots)
#
# OUTDIR holds the 100 % pictures; scale-2/, screen-1600x1000/ and
# screen-1024x700/ the others. Each run uses a throw-away settings file, so
# the user's settings stay untouched and no run takes the window's placement
# from the one before.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:-$ROOT/build/screenshots}
BIN="$ROOT/build/bin/norvale"
[ -x "$BIN" ] || { echo "Norvale is not built yet: run ./norvale build" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run ./norvale deps" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NORVALE_NO_SOUND=1 XDG_RUNTIME_DIR="$scratch"
data=${NORVALE_DATA_DIR:-$ROOT/build/bin}

# shoot DIR SCREEN SCALE
shoot() {
  rm -f "$scratch"/settings*
  NORVALE_SETTINGS_FILE="$scratch/settings.ini" QT_SCALE_FACTOR=$3 \
    timeout 120 xvfb-run -a -s "-screen 0 ${2}x24" "$BIN" --data-dir "$data" --screenshots "$1"
}
shoot "$OUT" 1600x1400 1
shoot "$OUT/scale-2" 1600x1400 2
for screen in 1600x1000 1024x700; do
  shoot "$OUT/screen-$screen" "$screen" 1
done
echo "Screenshots in $OUT (and scale-2, screen-1600x1000 and screen-1024x700 in it)"
