#!/usr/bin/env bash
# `beatline tempo` on a 4-minute MP3 against the player's own decoder decoding it alone,
# in one run. The MP3 is synthesised here (sox) and encoded with lame, then deleted:
# 504 beats of a kick and a hat at 126 bpm over pink noise. Prints both times and their
# ratio (the goal: at most 1.5).
#   scripts/bench-tempo.sh [BUILD_DIR]   (BUILD_DIR holds beatline and beatline-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

beat=$(python3 -c 'print(60 / 126)')
sox -n -r 44100 -c 2 "$work/kick.wav" synth "$beat" sine 150-45 fade q 0.002 "$beat" "$(python3 -c "print($beat - 0.1)")" vol 0.6
sox -n -r 44100 -c 2 "$work/hat.wav" synth 0.05 whitenoise fade q 0.001 0.05 0.045 vol 0.25 \
    pad "$(python3 -c "print($beat / 2)")" "$(python3 -c "print($beat / 2 - 0.05)")"
sox -m "$work/kick.wav" "$work/hat.wav" "$work/beat.wav" trim 0 "$beat"
sox "$work/beat.wav" "$work/loop.wav" repeat 503
sox -n -r 44100 -c 2 "$work/bed.wav" synth 240 pinknoise vol 0.05
sox -m "$work/loop.wav" "$work/bed.wav" "$work/music.wav"
lame --quiet -V 4 "$work/music.wav" "$work/music.mp3"
echo "music: $(soxi -D "$work/music.wav") s, $(stat -c %s "$work/music.mp3") bytes of MP3 (126 bpm)"

# The whole command, best of three, start-up and file reading included.
best=""
for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$build/beatline" tempo "$work/music.mp3" >"$work/tempo.txt"
    end=$(date +%s.%N)
    best=$(python3 -c "t = $end - $start; b = '$best'; print(min(t, float(b)) if b else t)")
done
sed 's/^/  /' "$work/tempo.txt"

# The decoder alone, in the same run (the mean of three decodes).
BEATLINE_BENCH_MUSIC="$work/music.mp3" "$build/beatline-bench" --benchmark_filter='BM_Music(Decode|Tempo)$' \
    --benchmark_format=json >"$work/bench.json" 2>/dev/null
python3 - "$work/bench.json" "$best" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
decode = runs["BM_MusicDecode"]["real_time"] / 1000.0
inside = runs["BM_MusicTempo"]["real_time"] / 1000.0
command = float(sys.argv[2])
print(f"decoder alone (Mix_LoadWAV_RW):          {decode:.3f} s")
print(f"decode + detection in process:           {inside:.3f} s  ({inside / decode:.2f} x the decoder)")
print(f"beatline tempo, whole command (best of 3): {command:.3f} s  ({command / decode:.2f} x the decoder; goal <= 1.50)")
PY
