#!/usr/bin/env bash
# Plays a playable executable: on the desktop when there is one, otherwise under a
# virtual X display (and the dummy audio driver when the machine has no sound device).
set -euo pipefail
playable=$1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$playable"
fi
echo "No display found: playing under a virtual X display (Xvfb)."
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! ls /dev/snd/pcm* >/dev/null 2>&1; then
    echo "No sound device found: using the dummy audio driver."
    export SDL_AUDIODRIVER=dummy
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$playable"
