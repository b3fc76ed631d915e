#!/usr/bin/env bash
# Runs VANTREL Terminal against the bundled local web terminal.
#
#   ./tools/run.sh                          on a desktop (DISPLAY or WAYLAND_DISPLAY set)
#   ./tools/run.sh --headless [--seconds N] under a private Xvfb + openbox: shows the window for
#                                           N seconds (default 8), saves a screenshot, closes it
#
# Installs what is missing (tools/install-deps.sh), builds the `dev` preset, starts
# vantrel-dev-frontend on 127.0.0.1:7681 and then the shell. When the window is closed the
# server is stopped, and the script exits with the shell's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly port=7681
readonly build=build/dev
readonly server_bin=$build/tools/dev-frontend/vantrel-dev-frontend
readonly shell_bin=$build/app/vantrel-terminal
readonly screenshot=$build/run-screenshot.png
readonly title="VANTREL Terminal"

usage() {
  sed -n '2,10s/^# \{0,1\}//p' "$0"
}

fail() {
  echo "run.sh: $*" >&2
  exit 2
}

headless=0
seconds=8
while (($#)); do
  case "$1" in
    --headless) headless=1 ;;
    --seconds)
      [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || fail "--seconds needs a whole number of seconds"
      seconds=$2
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *) fail "unknown argument: $1 (try --help)" ;;
  esac
  shift
done

if ((!headless)) && [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "To run it under a private X server and save a screenshot instead:" >&2
  echo "    ./tools/run.sh --headless [--seconds N]" >&2
  exit 2
fi

bash tools/install-deps.sh
cmake --preset dev
cmake --build --preset dev

# Refuse early, and clearly, when something already answers on the port.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "port $port on 127.0.0.1 is already taken (another vantrel-dev-frontend?); stop it first"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-run-XXXXXX")
pids=() # started here, stopped in reverse order on exit

stop_all() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls `command...` every 0.1 s for up to `tenths` tries.
poll() {
  local tenths=$1
  shift
  for ((; tenths > 0; tenths--)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

if ((headless)); then
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" \
    >/dev/null 2>&1 &
  pids+=($!)
  poll 100 grep -q . "$work/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime
  dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" \
    >"$work/bus-address" 2>/dev/null &
  pids+=($!)
  poll 50 grep -q . "$work/bus-address" || fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  poll 100 wm_ready || fail "the window manager did not start"
  echo "run.sh: headless on $DISPLAY"
fi

"$server_bin" --port "$port" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
pids+=("$server_pid")
server_ready() {
  grep -q "^listening on " "$work/server.out" || {
    kill -0 "$server_pid" 2>/dev/null || {
      cat "$work/server.err" >&2
      fail "vantrel-dev-frontend did not start"
    }
    return 1
  }
}
poll 100 server_ready || fail "vantrel-dev-frontend did not report where it listens"
echo "run.sh: local web terminal $(head -n1 "$work/server.out")"

"$shell_bin" &
shell_pid=$!

if ((headless)); then
  timeout 30 xdotool search --sync --onlyvisible --pid "$shell_pid" >/dev/null ||
    echo "run.sh: no window appeared" >&2
  sleep "$seconds"
  import -window root "$screenshot"
  echo "run.sh: screenshot: $PWD/$screenshot"
  wmctrl -c "$title" || true
  shell_gone() { ! kill -0 "$shell_pid" 2>/dev/null; }
  poll 200 shell_gone || {
    echo "run.sh: the window did not close; stopping the shell" >&2
    kill -TERM "$shell_pid" 2>/dev/null || true
  }
fi

code=0
wait "$shell_pid" || code=$?
exit "$code"
