#!/usr/bin/env bash
# Capture throughput against the encoder's floor, in the same run: `beatline capture` of
# the example at 1280x720 into an .mp4, then ffmpeg alone encoding the same frames, read
# raw from a file, with the same video settings. Prints both rates and their ratio.
#   scripts/bench-capture.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-150}
fps=30
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bpm=$(python3 -c 'import json; print(json.load(open("examples/showcase/project.json"))["bpm"])')
from=40
to=$(python3 -c "print($from + ($frames - 1) / $fps * $bpm / 60)")

start=$(date +%s.%N)
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/beatline" capture examples/showcase -o "$work/capture.mp4" \
    --size 1280x720 --fps $fps --from $from --to "$to" >"$work/capture.log" 2>&1
captured=$(date +%s.%N)

ffmpeg -hide_banner -loglevel error -i "$work/capture.mp4" -f rawvideo -pix_fmt rgba "$work/frames.rgba"
count=$(( $(stat -c %s "$work/frames.rgba") / (1280 * 720 * 4) ))
encodeStart=$(date +%s.%N)
ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt rgba -s 1280x720 -framerate $fps \
    -i "$work/frames.rgba" -vf vflip -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p \
    -f matroska "$work/encoded.mkv"
encoded=$(date +%s.%N)

python3 - "$start" "$captured" "$encodeStart" "$encoded" "$count" <<'PY'
import sys
start, captured, encode_start, encoded, count = map(float, sys.argv[1:])
capture_fps = count / (captured - start)
encode_fps = count / (encoded - encode_start)
print(f"capture: {int(count)} frames in {captured - start:.2f} s = {capture_fps:.2f} fps (start-up and muxing included)")
print(f"ffmpeg alone: {int(count)} frames in {encoded - encode_start:.2f} s = {encode_fps:.2f} fps")
print(f"capture / encoder floor: {capture_fps / encode_fps:.1%}")
PY
