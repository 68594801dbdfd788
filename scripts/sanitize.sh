#!/usr/bin/env bash
# Builds the program and its whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc) in build-asan and runs the suite there;
# then builds the fuzz targets (clang-14, libFuzzer) in build-fuzz and runs
# each over its seed corpus. Any sanitizer report, in a test or in a process
# a test started (the simulators, the program under Xvfb), fails the run.
#
# Reports go to files (log_path) rather than to the test's output, because a
# child process's report would otherwise vanish with its stderr; the files
# are listed and the run fails when any exists after ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES $SANITIZER_PACKAGES

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# -O1 keeps the sanitized suite reasonably quick; no recovery, so the first
# undefined behaviour ends the process with a report.
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs"

reports="$root/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

status=0
(cd build-asan && ctest --output-on-failure -j2) || status=$?

if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "==== $report" >&2
    cat "$report" >&2
  done
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "Sanitizer run failed." >&2
  exit "$status"
fi
echo "Sanitizer run: no reports."

# Each fuzz target briefly from its seeds (fuzz/run.sh 120 for a longer run).
bash fuzz/run.sh "${MAREND_FUZZ_SECONDS:-10}"
