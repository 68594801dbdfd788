#!/usr/bin/env bash
# Builds MAREND with its tests and runs the whole suite, then builds,
# installs and tries the Debian package, then runs the suite again with the
# sanitizers (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $TEST_PACKAGES

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j2)

# The Debian package, installed and run as an operator would
# (scripts/test-package.sh; needs root, as in CI).
bash scripts/test-package.sh

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# the fuzz targets over their seed corpora.
bash scripts/sanitize.sh
