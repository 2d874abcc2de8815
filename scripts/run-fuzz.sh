#!/usr/bin/env bash
# Runs each fuzz target for SECONDS over its seeds and its growing corpus, after replaying
# every saved crash of it: the regression inputs kept in fuzz/regressions/<target>/ and
# the crashes earlier runs left under artifacts/<target>/. A target whose saved crash
# still crashes is not fuzzed. Prints one line per target: name, saved crashes that
# still crash, executions, executions per second, new crashes. Exits non-zero when any
# saved crash still crashes or any target found a crash, a leak, an out-of-memory or a
# timeout (the input is kept under artifacts/ and is replayed by every later run).
# Usage: run-fuzz.sh FUZZ_BUILD_DIR SECONDS TARGET...
set -uo pipefail

build=$1
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The longest input each target gets: a little above its largest seed, so the fuzzer
# spends its time on inputs the size of real ones rather than on megabytes of noise.
max_len_of() {
  case $1 in
    string-decoder | codec-round-trip | base64) echo 4096 ;;
    package-reader | project-reader | gltf-import | image-decode) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# 2 GiB of resident memory and 640 MiB in one allocation: the readers' budgets (texts:
# 16 MiB + 64 per package byte; pixels: 512 MiB a production) stay below, so either
# limit reached is an input that costs more than its bytes allow.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=640 -timeout=30)

# Replays the saved crashes of one target; prints how many there are and how many of
# them still crash.
replay() {
  local target=$1 log=$2 saved=0 still=0 file
  : >"$log"
  for file in "$source_dir/fuzz/regressions/$target"/* "$build/artifacts/$target"/*; do
    [ -f "$file" ] || continue
    saved=$((saved + 1))
    if ! "$build/fuzz/fuzz-$target" "${limits[@]}" "$file" >>"$log" 2>&1; then
      still=$((still + 1))
      echo "  still crashes: $file" >&2
    fi
  done
  echo "$saved $still"
}

failed=0
for target in "$@"; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$seeds" "$artifacts" "$(dirname "$log")"
  read -r saved still < <(replay "$target" "$build/logs/$target.replay.log")
  if [ "$still" -ne 0 ]; then
    printf '%-18s %d of %d saved crashes still crash (see %s); not fuzzed\n' "$target" "$still" "$saved" \
      "$build/logs/$target.replay.log"
    failed=1
    continue
  fi
  dictionary=()
  [ -f "$source_dir/fuzz/$target.dict" ] && dictionary=(-dict="$source_dir/fuzz/$target.dict")
  before=$(find "$artifacts" -type f | wc -l)
  "$build/fuzz/fuzz-$target" "$corpus" "$seeds" -max_total_time="$seconds" -print_final_stats=1 \
    -max_len="$(max_len_of "$target")" "${dictionary[@]}" "${limits[@]}" \
    -artifact_prefix="$artifacts/" >"$log" 2>&1
  status=$?
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  elapsed=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)
  [ -n "${elapsed:-}" ] && [ "$elapsed" -gt 0 ] || elapsed=$seconds
  crashes=$(($(find "$artifacts" -type f | wc -l) - before))
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-18s %3d saved crashes replayed %12s executions %9s/s %4d crashes\n' "$target" "$saved" \
    "${executions:-0}" "$((${executions:-0} / elapsed))" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    failed=1
    echo "  see $log and $artifacts"
  fi
done
exit $failed
