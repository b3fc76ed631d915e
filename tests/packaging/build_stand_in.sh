#!/usr/bin/env bash
# Configures and builds the stand-in program build (stand_in/) afresh.
# usage: build_stand_in.sh SOURCE_DIR BUILD_DIR GENERATOR VERSION
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$2"
cmake -S "$here/stand_in" -B "$2" -G "$3" -DCMAKE_BUILD_TYPE=Release \
      -DVANTREL_SOURCE_DIR="$1" -DVANTREL_VERSION="$4"
cmake --build "$2"
