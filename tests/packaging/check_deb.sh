#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree with CPack, then checks its
# control fields (name, version agreeing with the AppStream release, computed dependencies on
# the GTK and WebKitGTK libraries), that it holds exactly the expected files under /usr, and
# that lintian finds no error in it (its warnings are printed, they do not fail the check).
# usage: check_deb.sh BUILD_DIR SCRATCH_DIR EXPECTED_FILES METAINFO MAINTAINER LINTIAN
set -euo pipefail

build=$1
scratch=$2
expected=$3
metainfo=$4
maintainer=$5
lintian=$6

rm -rf "$scratch"
mkdir -p "$scratch"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi

debs=("$scratch"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
  echo "want one .deb in $scratch, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)

status=0
fail() {
  echo "$*"
  status=1
}

echo "package: $(basename "$deb")"
dpkg-deb -I "$deb" control

[[ "$(basename "$deb")" == "vantrel-terminal_${release}_${arch}.deb" ]] ||
  fail "file name $(basename "$deb") is not the Debian default vantrel-terminal_${release}_${arch}.deb"
[[ "$(dpkg-deb -f "$deb" Package)" == vantrel-terminal ]] || fail "Package is not vantrel-terminal"
[[ "$(dpkg-deb -f "$deb" Version)" == "$release" ]] ||
  fail "Version $(dpkg-deb -f "$deb" Version) differs from the metainfo release $release"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "$maintainer" ]] || fail "Maintainer is not $maintainer"
[[ -n "$(dpkg-deb -f "$deb" Section)" ]] || fail "no Section"
[[ -n "$(dpkg-deb -f "$deb" Description)" ]] || fail "no Description"

# Depends is a comma-separated list of "name (>= version)" or alternatives "a | b".
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0; do
  grep -Eq "(^|[,|] *)$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/contents.txt"
if ! diff -u <(LC_ALL=C sort "$expected") "$scratch/contents.txt"; then
  fail "package contents differ from the expected list under /usr (- missing, + unexpected)"
fi
# Lintian as root needs --allow-root; its tags are E: (error), W: (warning), I:, P:, X:.
lintian_args=(--no-cfg --display-level '>=warning')
[[ $(id -u) -ne 0 ]] || lintian_args+=(--allow-root)
"$lintian" "${lintian_args[@]}" "$deb" >"$scratch/lintian.txt" 2>&1 || true
echo "lintian:"
cat "$scratch/lintian.txt"
if grep -q '^E: ' "$scratch/lintian.txt"; then
  fail "lintian reports errors (E: above)"
fi
if grep -Eqv '^(E|W|I|P|X|N): |^$' "$scratch/lintian.txt"; then
  fail "lintian did not run through (output above)"
fi
exit $status
