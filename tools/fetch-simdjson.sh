#!/usr/bin/env bash
# Fetches the JSON reader's single-file source (simdjson.h and simdjson.cpp) for the Windows
# build, which cannot use the Debian library. The copy comes from the npm registry's packaging of
# the upstream release, pinned by version and checked against its recorded SHA-512, and is
# unpacked under build/deps/, where the windows-cross preset looks for it. Does nothing when the
# checked copy is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

version=3.9.4
package="@nozbe/simdjson@${version}"
sha512="/3oCP8GBpdyeiBMEnuI6S0yl0yekD6Qxfed67hZqU1GIVn3o/vZgE8qANm69THfw7JgHLS9zjx56F/dO3q+koA=="
dest="build/deps/simdjson-${version}"

if [[ -f "$dest/.verified" ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/*.tgz)
actual=$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [[ "$actual" != "$sha512" ]]; then
  echo "fetch-simdjson.sh: $package does not match its recorded SHA-512" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
mkdir -p "$dest"
cp "$work/package/src/simdjson.h" "$work/package/src/simdjson.cpp" "$work/package/LICENSE" "$dest/"
touch "$dest/.verified"
echo "fetched $package into $dest" >&2
