#!/usr/bin/env bash
# Runs each fuzz target for SECONDS over its seeds and its growing corpus, then prints
# one line per target: name, executions, crashes. Exits non-zero when any target found
# a crash, a leak, an out-of-memory or a timeout (the input is kept under artifacts/).
# Usage: run-fuzz.sh FUZZ_BUILD_DIR SECONDS TARGET...
set -uo pipefail

build=$1
seconds=$2
shift 2

failed=0
for target in "$@"; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$seeds" "$artifacts" "$(dirname "$log")"
  before=$(find "$artifacts" -type f | wc -l)
  # 2 GiB of resident memory and 640 MiB in one allocation: the readers' budgets (texts:
  # 16 MiB + 64 per package byte; pixels: 512 MiB a production) stay below, so either
  # limit reached is an input that costs more than its bytes allow.
  "$build/fuzz/fuzz-$target" "$corpus" "$seeds" -max_total_time="$seconds" -print_final_stats=1 \
    -rss_limit_mb=2048 -malloc_limit_mb=640 -timeout=30 -artifact_prefix="$artifacts/" >"$log" 2>&1
  status=$?
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-18s %12s executions %4d crashes\n' "$target" "${executions:-0}" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    failed=1
    echo "  see $log and $artifacts"
  fi
done
exit $failed
