#!/usr/bin/env bash
# The Windows build: installs the cross toolchain and Wine (only here), cross-builds the tree
# with the windows-cross preset and runs its tests under Wine: the pure core's unit tests, the
# Win32 rules, and the program with the stand-in engine end to end on a private X desktop.
# One Wine server lives for the whole run, so that each test program does not pay Wine's
# start-up; the build needs it too, as the test programs list their cases under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --windows-cross

jobs=$(nproc)
export WINEPREFIX="$PWD/build/windows-cross/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$WINEPREFIX"
# The prefix is made (or brought up to date) first, and every process of that is waited for.
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p
trap 'wineserver -k || true' EXIT
# The first program of a server session starts Wine's own services, which live as long as the
# server: they get no pipe of ours to hold open.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

cmake --preset windows-cross
# Test programs run through tools/wine-run.sh, which tries a Wine process that never started
# once more; a test that ran and failed fails the run.
cmake --build --preset windows-cross -j "$jobs"
ctest --preset windows-cross -LE win32-e2e -j "$jobs"
ctest --preset windows-cross -L win32-e2e
