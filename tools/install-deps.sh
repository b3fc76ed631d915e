#!/usr/bin/env bash
# Installs every Debian package that building, testing and running VANTREL Terminal needs.
# Idempotent: packages already present are left alone, and apt is not touched at all when
# nothing is missing.
#
# With --windows-cross (or VANTREL_WINDOWS_CROSS=1) it also installs what the windows-cross
# preset needs: the mingw-w64 cross compiler and Wine, which runs the Windows tests, and it
# fetches the pinned JSON reader source that the Windows build compiles (tools/fetch-simdjson.sh).
set -euo pipefail

windows_cross=${VANTREL_WINDOWS_CROSS:-0}
for arg in "$@"; do
  case "$arg" in
    --windows-cross) windows_cross=1 ;;
    *) echo "install-deps.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

packages=(
  # toolchain and build
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # libraries
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsimdjson-dev libidn2-dev libx11-dev libegl-dev
  libgtest-dev libgmock-dev libbenchmark-dev glib-networking
  # running under a real X server and window manager
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils xsettingsd
  dbus dbus-x11 at-spi2-core fonts-dejavu-core imagemagick
  # end-to-end tests and tools
  python3 openssl ca-certificates curl procps psmisc iproute2
  desktop-file-utils appstream dpkg-dev file librsvg2-bin python3-gi gir1.2-gtk-3.0 xclip lintian
  python3-xlib gsettings-desktop-schemas webkit2gtk-driver
  # tools/lint.sh (eslint comes from npm, pinned by tools/lint/package-lock.json)
  clang-format clang-tidy shellcheck flake8
)

if [[ "$windows_cross" == 1 ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# The development front end and eslint are installed with npm; any Node.js 18.18 or later serves.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

fetch_windows_sources() {
  if [[ "$windows_cross" == 1 ]]; then
    bash "$(dirname "$0")/fetch-simdjson.sh"
  fi
}

if ((${#missing[@]} == 0)); then
  fetch_windows_sources
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  SUDO=sudo
else
  SUDO=
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fetch_windows_sources
