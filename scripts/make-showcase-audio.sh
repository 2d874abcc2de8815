#!/usr/bin/env bash
# Regenerates the example production's music (MP3) and its sound sample (WAV).
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 scripts/make-showcase-audio.py "$tmp/music.wav" examples/showcase/resources/chime.wav
lame --quiet -V 4 --noreplaygain "$tmp/music.wav" examples/showcase/resources/music.mp3
