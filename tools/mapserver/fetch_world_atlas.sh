#!/usr/bin/env bash
# Fetches the sample map data the local map-data service builds its tiles from: Natural Earth
# countries and land (public-domain data) as TopoJSON, from the npm package world-atlas 2.0.2
# (ISC licence). The files are committed under data/world-atlas/; run this only to check them
# or to fetch them again. The package is checked against the sha512 recorded here.
#
#   tools/mapserver/fetch_world_atlas.sh [<repository root>]
set -euo pipefail

package=world-atlas@2.0.2
integrity=sha512-IXfV0qwlKXpckz1FhwXVwKRjiIhOnWttOskm5CtxMsjgE/MXAYRHWJqgXOpM8IkcPBoXnyTU5lFHcYa5ChG0LQ==

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
out=$root/data/world-atlas
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/world-atlas-*.tgz)
actual=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [ "$actual" != "$integrity" ]; then
  echo "fetch_world_atlas: $package has $actual, expected $integrity" >&2
  exit 1
fi
mkdir -p "$out"
tar -xzf "$tarball" -C "$work"
# Zooms 0-3 are built from the 1:110m countries, 4-8 from the 1:50m ones.
cp "$work/package/countries-110m.json" "$work/package/countries-50m.json" \
   "$work/package/LICENSE" "$out/"
echo "fetch_world_atlas: $package into $out"
