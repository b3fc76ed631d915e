#!/usr/bin/env bash
# Builds the fuzz preset (clang, ASan + UBSan + libFuzzer) and runs every bridge fuzz target
# for the given number of seconds (default 60) in parallel. Fails when any target finds a
# crash; the crashing inputs are left in build/fuzz/artifacts/<target>/.
# Run from anywhere inside the repository.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

targets=(fuzz_ipc_post fuzz_post_message fuzz_classify)

if ! cmake --preset fuzz >/dev/null; then
  # The unit-test folders need GoogleTest's CMake module even when only fuzzers are wanted.
  echo "run-fuzzers: configuring the fuzz preset failed; retrying with the tests enabled" >&2
  cmake --preset fuzz -DVANTREL_BUILD_TESTS=ON >/dev/null
fi
if ! cmake --build --preset fuzz; then
  # Other parts of the tree may not build with clang yet; the fuzz targets need only the
  # bridge and the URL parser.
  echo "run-fuzzers: the whole tree did not build; building the fuzz targets only" >&2
  cmake --build --preset fuzz --target "${targets[@]}"
fi

build=build/fuzz
pids=()
for target in "${targets[@]}"; do
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [[ -z "$binary" ]]; then
    echo "run-fuzzers: $target was not built" >&2
    exit 1
  fi
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  # New inputs go to the scratch corpus; the committed seeds stay as they are.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$work" "tests/fuzz/corpus/$target" \
    >"$build/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "run-fuzzers: ${targets[$i]}: no crash in ${seconds}s"
  else
    echo "run-fuzzers: ${targets[$i]}: FAILED, see $build/${targets[$i]}.log and $build/artifacts/${targets[$i]}/" >&2
    status=1
  fi
done
exit $status
