#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest (the cross build's test emulator). On a loaded
# machine a Wine process now and then fails to start at all: it exits within a moment, having
# printed nothing or only Wine's own "ShellExecuteEx failed" report. That case alone gets one
# more try. A program that ran and failed has said why on its output, and its failure stands.
set -uo pipefail

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for attempt in 1 2; do
  start=$(date +%s%N)
  wine "$@" >"$out" 2>"$err"
  rc=$?
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  never_started=0
  if ((rc != 0 && elapsed_ms < 5000)); then
    if ! [[ -s $out || -s $err ]] || grep -q '^ShellExecuteEx failed' "$out" "$err"; then
      never_started=1
    fi
  fi
  if ((never_started == 0 || attempt == 2)); then
    cat "$out"
    cat "$err" >&2
    exit "$rc"
  fi
  echo "wine-run: $1 did not start (exit $rc after $elapsed_ms ms, no output); one more try" >&2
done
