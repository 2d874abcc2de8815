#!/usr/bin/env bash
# Plays a playable executable on the desktop. Without a display, where playing would show
# nothing, it captures the project to a video beside the playable instead and says where.
#   scripts/play.sh PLAYABLE [PROJECT_DIR TOOL]
set -euo pipefail
playable=$1
project=${2:-}
tool=${3:-}
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$playable"
fi
if [ -n "$project" ] && [ -n "$tool" ]; then
    video="$(dirname "$playable")/$(basename "$playable").mp4"
    # A preview: with Mesa's software renderer on two cores the full settings (1280x720,
    # 30 fps, 8192 x 8192 shadow maps) take over half an hour for the example; these
    # capture it in a few minutes, the shadow size saving most in the 3D parts.
    preview=(--size 960x540 --fps 24 --shadow-size 2048)
    echo "No display found: capturing $project to $video instead of playing it unseen."
    # The previous capture is a build product; capture itself never replaces a file.
    rm -f -- "$video"
    xvfb-run -a -s "-screen 0 1920x1080x24" "$tool" capture "$project" -o "$video" "${preview[@]}"
    echo "The video is $video, a preview (${preview[*]}); for full quality:" \
        "xvfb-run -a $tool capture $project -o full.mp4 --size 1920x1080 --fps 60"
    exit 0
fi
echo "No display found: playing under a virtual X display (Xvfb)."
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! ls /dev/snd/pcm* >/dev/null 2>&1; then
    echo "No sound device found: using the dummy audio driver."
    export SDL_AUDIODRIVER=dummy
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$playable"
