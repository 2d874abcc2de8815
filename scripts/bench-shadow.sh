#!/usr/bin/env bash
# What the shadow size costs, in one run: `beatline capture` of the example at 1280x720
# into an .mp4, with the default shadow size and with --shadow-size 2048, on a 2D stretch
# (kaleidoscope), on the 3D stage and on the Fox finale. For each run it prints the
# capture's peak resident memory (GNU time's maximum RSS of the capture process alone,
# not of Xvfb or ffmpeg) and its wall time, then the speed ratios of 2048 against the
# default on the two 3D stretches.
#   scripts/bench-shadow.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
frames=${2:-10}
fps=30
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bpm=$(python3 -c 'import json; print(json.load(open("examples/showcase/project.json"))["bpm"])')

# One capture of FRAMES frames from beat FROM: prints "peak_kb seconds".
measure() {
    local name=$1 from=$2 shadow=$3
    local to
    to=$(python3 -c "print($from + ($frames - 1) / $fps * $bpm / 60)")
    local args=(capture examples/showcase -o "$work/$name.mp4" --size 1280x720 --fps $fps --from "$from" --to "$to")
    [ "$shadow" = default ] || args+=(--shadow-size "$shadow")
    local start end
    start=$(date +%s.%N)
    xvfb-run -a -s "-screen 0 1920x1080x24" /usr/bin/time -f "%M" -o "$work/$name.rss" \
        "$build/beatline" "${args[@]}" >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$(tail -n 1 "$work/$name.rss") $(python3 -c "print($end - $start)")"
}

echo "capture of examples/showcase at 1280x720, $frames frames each at $fps fps (start-up included)"
declare -A results
for stretch in "2d 20" "stage 104" "fox 136"; do
    set -- $stretch
    for shadow in default 2048; do
        results[$1-$shadow]=$(measure "$1-$shadow" "$2" "$shadow")
        read -r kb seconds <<<"${results[$1-$shadow]}"
        printf '%-6s from beat %-4s shadow %-7s peak RSS %5d MB  %6.1f s\n' "$1" "$2" "$shadow" \
            $((kb * 1024 / 1000000)) "$seconds"
    done
done
for stretch in stage fox; do
    read -r _ slow <<<"${results[$stretch-default]}"
    read -r _ fast <<<"${results[$stretch-2048]}"
    python3 -c "print(f'$stretch: --shadow-size 2048 is {$slow / $fast:.1f} x as fast as the default')"
done
