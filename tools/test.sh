#!/usr/bin/env bash
# Installs what is missing, checks the style (tools/lint.sh), builds, and runs every test: the
# unit tests, the end-to-end tests (each starts its own Xvfb, window manager and loopback
# servers), the install and Debian package checks, the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, a short run of every fuzzer, and the Windows build
# (cross-built with mingw-w64, its tests under Wine: tools/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
# End-to-end tests each run a real WebKit; a few at a time keep their timing honest.
e2e_jobs=$(( jobs >= 8 ? 4 : (jobs >= 4 ? 2 : 1) ))

cmake --preset debug
bash tools/lint.sh

cmake --build --preset debug -j "$jobs"
ctest --preset debug -L unit -j "$jobs" --output-on-failure
ctest --preset debug -L e2e -j "$e2e_jobs" --output-on-failure
# `cmake --install` and the .deb (with lintian); the quick packaging checks ran with the unit tests.
ctest --preset debug -L packaging -LE unit --output-on-failure

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --output-on-failure

tools/run-fuzzers.sh "${VANTREL_FUZZ_SECONDS:-60}"

bash tools/test-windows.sh
