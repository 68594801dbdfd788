#!/usr/bin/env bash
# Builds MAREND with its tests and runs the whole suite, then again with
# the sanitizers (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j2)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the fuzz targets over their seed corpora.
bash scripts/sanitize.sh
