#!/usr/bin/env bash
# Fetches JUCE 8.0.6 (Debian trixie packages) and the juceaide tool from Debian bookworm's JUCE 7
# packages into a per-user cache, without installing either system-wide.
# Prints nothing on success when the cache is already complete.
set -euo pipefail

JUCE_VERSION="8.0.6"
CACHE_ROOT="${TARNWELL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwell}"
DEST="$CACHE_ROOT/juce-$JUCE_VERSION"
STAMP="$DEST/.complete"

if [ -f "$STAMP" ]; then
  exit 0
fi

MIRROR="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
WORK="$CACHE_ROOT/apt-work"
rm -rf "$WORK" "$DEST"
mkdir -p "$WORK/lists/partial" "$WORK/cache/archives/partial" "$WORK/debs" "$DEST"

fetch_from_suite() {
  local suite="$1"; shift
  local list="$WORK/$suite.list"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $MIRROR $suite main" > "$list"
  rm -rf "$WORK/lists" && mkdir -p "$WORK/lists/partial"
  local opts=(-o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=/nonexistent
              -o Dir::State::Lists="$WORK/lists" -o Dir::Cache="$WORK/cache"
              -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$WORK/debs" && apt-get "${opts[@]}" download "$@")
}

echo "fetching JUCE $JUCE_VERSION from Debian trixie"
fetch_from_suite trixie juce-modules-source-data juce-modules-source
for deb in "$WORK"/debs/juce-modules-source*_8.*.deb; do
  dpkg -x "$deb" "$DEST/juce"
done

echo "fetching juceaide from Debian bookworm's JUCE 7"
rm -f "$WORK"/debs/*.deb
fetch_from_suite bookworm juce-modules-source
for deb in "$WORK"/debs/juce-modules-source_7*.deb; do
  dpkg -x "$deb" "$DEST/juce7"
done

CMAKE_DIR=$(ls -d "$DEST"/juce/usr/lib/*/cmake/JUCE-* 2>/dev/null | head -n1)
if [ -z "$CMAKE_DIR" ]; then
  echo "error: the extracted JUCE package holds no CMake package" >&2; exit 1
fi
found_version=${CMAKE_DIR##*/JUCE-}
case "$found_version" in
  8.0.*) ;;
  *) echo "error: expected JUCE 8.0.x, found '$found_version'" >&2; exit 1 ;;
esac

# The packaged CMake files point at /usr; point them at the extracted copy, and let JUCE build
# its own LV2/VST3 manifest helpers from source instead of the packaged binaries.
PREFIX="$DEST/juce/usr"
for f in "$CMAKE_DIR"/*.cmake; do
  sed -i -e "s#/usr/share/juce#$PREFIX/share/juce#g" \
         -e "s#/usr/lib/x86_64-linux-gnu/cmake/JUCE-$found_version#$CMAKE_DIR#g" \
         -e '/include(.*LV2_HELPER\.cmake.*)/d' -e '/include(.*VST3_HELPER\.cmake.*)/d' "$f"
done

AIDE=$(find "$DEST/juce7" -type f -name juceaide | head -n1)
if [ -z "$AIDE" ] || ! "$AIDE" --help >/dev/null 2>&1 && [ ! -x "$AIDE" ]; then
  echo "error: no usable juceaide found in Debian's JUCE 7 package" >&2; exit 1
fi

{
  echo "JUCE_CMAKE_DIR=$CMAKE_DIR"
  echo "JUCEAIDE=$AIDE"
  echo "JUCE_VERSION=$found_version"
} > "$DEST/paths.env"
rm -rf "$WORK"
touch "$STAMP"
echo "JUCE $found_version ready in $DEST"
