#!/usr/bin/env bash
# Regenerates the loading screen's embedded assets in app/assets/:
#   loader.png  1600 x 1600 black-on-white logo, 1-bit with a two-entry palette
#   loader.mp3  a short rising jingle, mono 44.1 kHz, VBR MP3 with an ID3v2 tag
# Needs ImageMagick (convert), sox and lame. The outputs are committed; run this
# only to change them.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/app/assets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# --- Logo ------------------------------------------------------------------
# Two concentric rings with a heartbeat-like pulse line across them. The line
# is drawn twice, wide in white and then narrow in black, so that it cuts clean
# gaps into the rings. Everything is drawn anti-aliased and then thresholded,
# which keeps the curves smooth at 1 bit.
cx=800
cy=690
pulse="230,$cy 540,$cy 610,600 690,810 775,410 860,965 940,570 1000,750 1060,$cy 1370,$cy"

convert -size 1600x1600 xc:white \
    -fill none -stroke black \
    -strokewidth 70 -draw "circle $cx,$cy $cx,$((cy - 500))" \
    -strokewidth 34 -draw "circle $cx,$cy $cx,$((cy - 395))" \
    -stroke white -strokewidth 150 -draw "stroke-linejoin round polyline $pulse" \
    -stroke black -strokewidth 58 -draw "stroke-linejoin round stroke-linecap round polyline $pulse" \
    -stroke none -fill black \
    -font DejaVu-Sans-Bold -pointsize 170 -kerning 34 \
    -gravity north -annotate +17+1290 'BEATLINE' \
    -colorspace gray -threshold 50% \
    -type palette -depth 1 \
    -define png:color-type=3 -define png:bit-depth=1 \
    -define png:exclude-chunks=date,time -strip \
    "PNG8:$out/loader.png"

# --- Jingle ----------------------------------------------------------------
# A C major arpeggio (C5 E5 G5, then C6 on top) of plucked notes, each starting
# 90 ms after the last and ringing out together, softened with a low-pass filter
# and a little reverb. The last note ends at 1.2 s.
note() {  # note <file> <frequency> <delay seconds>
    sox -R -n -r 44100 -c 1 -b 16 "$1" synth 0.93 pluck "$2" \
        fade l 0.004 0.93 0.75 gain -6 pad "$3"
}
note "$work/n1.wav" 523.25 0.00
note "$work/n2.wav" 659.25 0.09
note "$work/n3.wav" 783.99 0.18
note "$work/n4.wav" 1046.50 0.27
sox -R -m "$work/n1.wav" "$work/n2.wav" "$work/n3.wav" "$work/n4.wav" "$work/mix.wav" \
    lowpass 4500 reverb 35 50 60 fade t 0 1.2 0.35 norm -3

lame --quiet -V 4 -m m --resample 44.1 --id3v2-only \
    --tt "Beatline loader" --ta "Beatline" \
    "$work/mix.wav" "$out/loader.mp3"

echo "wrote $out/loader.png ($(stat -c %s "$out/loader.png") bytes)" \
     "and $out/loader.mp3 ($(stat -c %s "$out/loader.mp3") bytes)"
