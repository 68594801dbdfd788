#!/usr/bin/env bash
# Builds the fuzz targets (clang-14, libFuzzer) in build-fuzz and runs each
# for a fixed time, starting from its seed corpus in fuzz/corpus/<name>.
# Prints per target the executions and the findings (crash, leak, timeout
# and out-of-memory inputs, kept in build-fuzz/findings/<target>/); exits
# non-zero when any target found something.
#
# Usage: bash fuzz/run.sh [SECONDS]      (default 120 s per target)
# New inputs the fuzzer finds go to build-fuzz/corpus/<name>, never into the
# committed seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-120}"
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $SANITIZER_PACKAGES

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))"

# Qt and the C runtime allocate once per process and keep it; a leak of our
# own code shows up per input and is still reported.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

failed=0
printf '%-20s %12s %10s %s\n' target executions findings corpus
for name in inifile numbers linesettings rigctl webprotocol; do
  target="build-fuzz/fuzz_$name"
  work="build-fuzz/corpus/$name"
  findings="build-fuzz/findings/$name"
  log="build-fuzz/fuzz_$name.log"
  mkdir -p "$work" "$findings"
  rc=0
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$name" >"$log" 2>&1 || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  printf '%-20s %12s %10s %s\n' "fuzz_$name" "${execs:-?}" "$found" "$(find "$work" -type f | wc -l) inputs"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "---- fuzz_$name failed (exit $rc); last lines of $log:" >&2
    tail -40 "$log" >&2
  fi
done
exit "$failed"
