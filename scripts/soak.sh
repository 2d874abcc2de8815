#!/usr/bin/env bash
# Plays a generated long production under a virtual display for MINUTES and samples
# the player's resident memory and GL errors every few seconds (scripts/soak-probe.c).
# Writes soak-samples.txt, soak-summary.txt and soak.png into the build folder.
# Usage: soak.sh BUILD_DIR MINUTES
set -euo pipefail

build=$(cd "$1" && pwd)
minutes=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work="$build/soak"
mkdir -p "$work"

python3 "$here/scripts/soak-production.py" "$here/examples/showcase" "$work/project" "$minutes"
"$build/beatline" pack "$work/project" -o "$work/production" >/dev/null
cc -shared -fPIC -O2 -o "$work/soak-probe.so" "$here/scripts/soak-probe.c" -ldl -lGL

echo "playing for $minutes minutes under Xvfb..."
rm -f "$build/soak-samples.txt"
(cd "$work" && BEATLINE_SOAK_SAMPLES="$build/soak-samples.txt" BEATLINE_SOAK_EVERY=3 \
  LD_PRELOAD="$work/soak-probe.so" SDL_AUDIODRIVER=dummy \
  xvfb-run -a -s "-screen 0 1920x1080x24" ./production >"$work/player.log" 2>&1) || {
  echo "the player failed; see $work/player.log"
  exit 1
}
python3 "$here/scripts/soak-report.py" "$build/soak-samples.txt" "$build/soak-summary.txt" "$build/soak.png"
echo "figures: $build/soak-summary.txt, plot: $build/soak.png"
