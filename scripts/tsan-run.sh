#!/usr/bin/env bash
# Plays a short production with music and samples with a player built under
# ThreadSanitizer (the audio thread's analysis hook, the sample restore timer on SDL's
# timer thread, the quit watch) and fails on any report.
# Usage: tsan-run.sh TSAN_BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work="$build/tsan-run"
mkdir -p "$work"

python3 "$here/scripts/tsan-production.py" "$here/examples/showcase" "$work/project" 24
"$build/beatline" pack "$work/project" -o "$work/production" >/dev/null
status=0
(cd "$work" && SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 exitcode=66 history_size=4 suppressions=$here/scripts/tsan-suppressions.txt" \
  timeout 600 xvfb-run -a -s "-screen 0 1920x1080x24" ./production >"$work/player.log" 2>&1) || status=$?
reports=$(grep -c "WARNING: ThreadSanitizer" "$work/player.log" || true)
if grep -q "Cannot decode the music" "$work/player.log"; then
  echo "tsan: the music did not play, so the analysis hook never ran; see $work/player.log"
  exit 1
fi
echo "tsan: player exit status $status, $reports ThreadSanitizer reports"
if [ "$status" -ne 0 ] || [ "$reports" -ne 0 ]; then
  echo "see $work/player.log"
  exit 1
fi
