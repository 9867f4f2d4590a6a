#!/usr/bin/env bash
# Runs every fuzz target listed by the build (fuzz-targets.txt: "name binary corpus seeds
# max_len" a line) for FUZZ_RUNS inputs each, or until FUZZ_SECONDS if that is set, at
# the lowest CPU priority, and prints the executions of each, their rate and the time 10
# million would take at that rate (the default run's length). Exits non-zero if any
# target found a crash, a sanitizer error or a failed check; the input is kept beside
# the binary, with the run's log.
set -uo pipefail

list="${1:?usage: run-fuzzers.sh BUILD_DIR/fuzz-targets.txt}"
runs="${FUZZ_RUNS:-10000000}"
seconds="${FUZZ_SECONDS:-0}"
[ -f "$list" ] || { echo "run-fuzzers: $list is missing; configure the build first" >&2; exit 1; }

limit=(-runs="$runs")
[ "$seconds" != 0 ] && limit=(-max_total_time="$seconds")

failed=0
results=()
while read -r name binary corpus seeds max_len; do
  [ -n "$name" ] || continue
  log="$(dirname "$binary")/$name-fuzz.log"
  echo "run-fuzzers: $name (${limit[*]}) ..."
  start=$(date +%s)
  UBSAN_OPTIONS=halt_on_error=1 nice -n 19 "$binary" "${limit[@]}" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$(dirname "$binary")/$name-" "$corpus" "$seeds" >"$log" 2>&1
  status=$?
  elapsed=$(( $(date +%s) - start ))
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  verdict="no finding"
  if [ "$status" != 0 ]; then
    verdict="FINDING (exit $status, see $log)"
    failed=1
  fi
  # The rate over the whole run, with libFuzzer's start-up, and the time it gives for the
  # default run, so that a short run (FUZZ_SECONDS) tells whether the long one fits.
  rate="?"
  projected="?"
  if [ -n "$executions" ] && [ "$elapsed" -gt 0 ] && [ "$executions" -gt 0 ]; then
    rate=$(( executions / elapsed ))
    projected="$(( (10000000 * elapsed / executions + 59) / 60 ))min"
  fi
  results+=("$(printf '%-28s %14s %8ss %9s %12s  %s' "$name" "${executions:-?}" "$elapsed" "$rate" "$projected" "$verdict")")
done <"$list"

printf '\n%-28s %14s %9s %9s %12s  %s\n' "fuzz target" "executions" "time" "exec/s" "10M in" "result"
printf '%s\n' "${results[@]}"
exit "$failed"
