#!/usr/bin/env bash
# A developer's tool, not part of scripts/test.sh: runs the whole ctest
# suite ROUNDS times in a row (default 5) while stress-ng keeps both cores
# busy, then prints each round's result and time. A test whose outcome
# depends on how fast the machine is shows up here.
#
#   bash scripts/stress-test.sh [ROUNDS] [BUILD_DIR]
#
# The build directory (default build/) must hold a build with
# -DBUILD_TESTING=ON. The load is stress-ng --cpu 2 (Debian's stress-ng,
# installed when missing);
# STRESS_CPUS overrides the number of workers, CTEST_ARGS adds ctest
# arguments (for example "-R tst_rigctl" or "-j2").
set -uo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-5}"
build="${2:-build}"
cpus="${STRESS_CPUS:-2}"

if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [ROUNDS] [BUILD_DIR]" >&2
    exit 2
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
    echo "$0: $build holds no test build (configure with -DBUILD_TESTING=ON and build first)" >&2
    exit 2
fi
. scripts/deps.sh
ensure_packages $STRESS_PACKAGES

logs="$(mktemp -d "${TMPDIR:-/tmp}/marend-stress.XXXXXX")"
stress-ng --cpu "$cpus" --timeout 0 --quiet &
stress_pid=$!
stop_stress() {
    if kill -0 "$stress_pid" 2>/dev/null; then
        kill -TERM "$stress_pid" 2>/dev/null
        wait "$stress_pid" 2>/dev/null
    fi
}
trap stop_stress EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck disable=SC2206
extra=(${CTEST_ARGS:-})
failed_rounds=0
results=()
for ((round = 1; round <= rounds; ++round)); do
    log="$logs/round-$round.log"
    start=$(date +%s)
    (cd "$build" && ctest --output-on-failure "${extra[@]}") >"$log" 2>&1
    status=$?
    seconds=$(($(date +%s) - start))
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
    [ -n "$summary" ] || summary="ctest ended with status $status"
    if [ "$status" -eq 0 ]; then
        verdict=PASS
    else
        verdict=FAIL
        failed_rounds=$((failed_rounds + 1))
    fi
    line=$(printf 'round %d/%d: %s in %d:%02d, %s' "$round" "$rounds" "$verdict" \
        $((seconds / 60)) $((seconds % 60)) "$summary")
    results+=("$line")
    echo "$line"
    if [ "$status" -ne 0 ]; then
        sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
    fi
done

stop_stress
echo
echo "under stress-ng --cpu $cpus on $(nproc) cores (load $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '%s\n' "${results[@]}"
echo "$((rounds - failed_rounds)) of $rounds rounds passed; logs in $logs"
[ "$failed_rounds" -eq 0 ]
