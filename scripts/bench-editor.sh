#!/usr/bin/env bash
# The editor's speed goals in one run under Xvfb: the frame endpoint against the stage's
# own draw and read-back of the same frames (goal: at most 1.2 times), and an edit's way
# to the native window (goal: at most 100 ms).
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
PY
