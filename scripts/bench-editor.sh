#!/usr/bin/env bash
# The editor's speed goals in one run under Xvfb: the frame endpoint against the stage's
# own draw and read-back of the same frames (goal: at most 1.2 times), an edit's way to the
# native window (goal: at most 100 ms) and to the page's preview (goal: at most 1.3 times
# the preview frame's own draw and read-back), /api/status while a frame renders (goal:
# within 50 ms) and the memory of a burst of full-HD frame requests.
#   scripts/bench-editor.sh BENCH_BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" "$build/beatline-bench" \
    --benchmark_filter='^Editor' --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json \
    >/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
draw = runs["EditorFrameDrawAndReadBack"]["real_time"]
endpoint = runs["EditorFrameEndpoint"]["real_time"]
edit = runs["EditorEditToWindow"]["real_time"]
print(f"frame 1280x720: draw + read-back {draw:.1f} ms, endpoint {endpoint:.1f} ms "
      f"({runs['EditorFrameEndpoint'].get('png_kB', 0):.0f} kB PNG): {endpoint / draw:.2f} x (goal <= 1.2)")
print(f"edit -> native window: {edit:.1f} ms mean over {runs['EditorEditToWindow']['iterations']} edits (goal <= 100)")
preview = runs["EditorEditToPreview"]["real_time"]
previewDraw = runs["EditorPreviewDrawAndReadBack"]["real_time"]
print(f"edit -> page preview (PUT, then the 480x270 frame): {preview:.1f} ms against {previewDraw:.1f} ms "
      f"for the frame's own draw + read-back: {preview / previewDraw:.2f} x (goal <= 1.3)")
status = runs["EditorStatusDuringFrame"]
print(f"/api/status while a 1280x720 frame renders: {status['real_time']:.1f} ms mean; the frame takes "
      f"{status['frame_ms']:.0f} ms, which a status request used to wait behind: "
      f"{status['real_time'] / status['frame_ms']:.3f} of it (goal <= 50 ms)")
burst = runs["EditorFrameBurstMemory"]
print(f"memory: {burst['before_MiB']:.0f} MiB before 40 requests of 1920x1080 frames from 8 clients, "
      f"{burst['peak_MiB']:.0f} MiB at the peak")
PY
