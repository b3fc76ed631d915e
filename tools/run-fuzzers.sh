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

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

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
