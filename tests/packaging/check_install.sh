#!/usr/bin/env bash
# Installs a configured and built tree into a scratch prefix and checks that exactly the expected
# files arrive (nothing missing, no test or development files), that the program is executable
# and that the installed desktop entry still validates.
# usage: check_install.sh BUILD_DIR SCRATCH_DIR EXPECTED_FILES
set -euo pipefail

build=$1
scratch=$2
expected=$3

rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log"
  exit 1
}

echo "installed under the prefix:"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) | tee "$scratch/actual.txt"

status=0
if ! diff -u <(LC_ALL=C sort "$expected") "$scratch/actual.txt"; then
  echo "installed files differ from the expected list (- missing, + unexpected)"
  status=1
fi
if [[ ! -x "$prefix/bin/vantrel-terminal" ]]; then
  echo "bin/vantrel-terminal is not an executable"
  status=1
fi
if ! desktop-file-validate "$prefix/share/applications/io.quorvane.terminal.desktop"; then
  status=1
fi
exit $status
