#!/usr/bin/env bash
# Runs the whole CTest suite in build/ RUNS times in a row (default 10) beside a CPU load on
# every core (stress-ng, one worker per core), then prints which tests failed in how many runs.
# Not part of CI: it finds tests that fail by chance, which a quiet machine hides.
#   bash scripts/stress_tests.sh [RUNS]
# VXP_STRESS_JOBS: CTest's parallel jobs (default: the number of cores). VXP_STRESS_LOAD=0:
# no load (to compare). Each run's output is kept in build/stress/run-N.log. The exit status
# is 0 only when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
cores="$(nproc)"
jobs="${VXP_STRESS_JOBS:-$cores}"

bash scripts/deps.sh --test
bash scripts/deps.sh --stress
bash scripts/build.sh -DVXP_BUILD_TESTS=ON -DVXP_WERROR=ON

out=build/stress
rm -rf "$out"
mkdir -p "$out"

load=""
stop_load() {
  if [[ -n "$load" ]]; then
    kill "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
    load=""
  fi
}
trap stop_load EXIT
if [[ "${VXP_STRESS_LOAD:-1}" != 0 ]]; then
  stress-ng --cpu "$cores" --cpu-method all --quiet >"$out/load.log" 2>&1 &
  load=$!
  sleep 1
  kill -0 "$load" 2>/dev/null || { echo "the load did not start: $(cat "$out/load.log")" >&2; exit 1; }
  echo "load: stress-ng, $cores CPU workers"
fi

declare -A failed=()
bad_runs=0
for ((run = 1; run <= runs; run++)); do
  log="$out/run-$run.log"
  started=$SECONDS
  status=0
  (cd build && ctest --output-on-failure -j"$jobs" --timeout 600) >"$log" 2>&1 || status=$?
  # CTest lists each failed test as "<number> - <name> (<how>)" after this line.
  names="$(sed -n '/^The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p')"
  if ((status != 0)) && [[ -z "$names" ]]; then names="(ctest itself: exit $status)"; fi
  summary="passed"
  if [[ -n "$names" ]]; then
    ((bad_runs += 1))
    summary="failed: $(echo "$names" | paste -sd ' ')"
    while IFS= read -r name; do failed[$name]=$((${failed[$name]:-0} + 1)); done <<<"$names"
  fi
  echo "run $run/$runs: $((SECONDS - started)) s, $summary"
done
stop_load

echo
if ((bad_runs == 0)); then
  echo "all $runs runs passed"
  exit 0
fi
echo "$bad_runs of $runs runs failed; failures per test:"
for name in "${!failed[@]}"; do printf '%4d/%d  %s\n' "${failed[$name]}" "$runs" "$name"; done |
  sort -rn
echo "(the runs' output: $out/run-N.log)"
exit 1
