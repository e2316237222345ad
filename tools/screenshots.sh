#!/usr/bin/env bash
# Starts Norvale under Xvfb and saves a PNG of each step, the busy panel, the
# About window and the splash, at 100 % and at 200 % scaling.
#
#   tools/screenshots.sh [OUTDIR]      (default build/screenshots)
#
# Uses a throw-away settings file, so the user's settings stay untouched.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:-$ROOT/build/screenshots}
BIN="$ROOT/build/bin/norvale"
[ -x "$BIN" ] || { echo "Norvale is not built yet: run ./norvale build" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run ./norvale deps" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NORVALE_SETTINGS_FILE="$scratch/settings.ini" NORVALE_NO_SOUND=1 XDG_RUNTIME_DIR="$scratch"
data=${NORVALE_DATA_DIR:-$ROOT/build/bin}

for scale in 1 2; do
  dir="$OUT"
  [ "$scale" = 1 ] || dir="$OUT/scale-$scale"
  QT_SCALE_FACTOR=$scale timeout 120 xvfb-run -a -s "-screen 0 1600x1400x24" \
    "$BIN" --data-dir "$data" --screenshots "$dir"
done
echo "Screenshots in $OUT (and $OUT/scale-2)"
