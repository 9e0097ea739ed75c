#!/usr/bin/env bash
# Fetches JUCE (the version pinned in cmake/JuceFromCache.cmake, from Debian trixie's packages) and
# the juceaide tool (from Debian bookworm's JUCE 7 packages) into a per-user cache, without
# installing either system-wide. The packages come from the Debian mirror this machine's apt
# sources name, with only the suite changed; DEBIAN_MIRROR=<url of a Debian archive> overrides it.
# Prints nothing when the cache is already complete.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh

JUCE_VERSION=$(sed -n 's/^set(TARNWELL_JUCE_VERSION "\([^"]*\)")$/\1/p' cmake/JuceFromCache.cmake)
if [ -z "$JUCE_VERSION" ]; then
  echo "error: cmake/JuceFromCache.cmake sets no TARNWELL_JUCE_VERSION" >&2; exit 1
fi
CACHE_ROOT="${TARNWELL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwell}"
DEST="$CACHE_ROOT/juce-$JUCE_VERSION"
STAMP="$DEST/.complete"

if [ -f "$STAMP" ]; then
  exit 0
fi

# Prints "URI KEYRING" for each enabled binary source of the Debian release named $1 with the
# component main, in the order apt reads them: one-line entries in sources.list and *.list files,
# deb822 paragraphs in *.sources files. KEYRING is "-" when the entry names none.
apt_source_candidates() {
  local codename="$1" files=() f
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*; do
    case "$f" in *.list|*.sources) [ -f "$f" ] && files+=("$f") ;; esac
  done
  for f in "${files[@]}"; do
    case "$f" in
      *.sources)
        awk -v want="$codename" '
          function flush(   i, j, n, u, s, c, hasMain, hasSuite, hasDeb) {
            if (enabled != "no") {
              hasDeb = 0; n = split(f["types"], u, /[ \t]+/); for (i = 1; i <= n; i++) if (u[i] == "deb") hasDeb = 1
              hasSuite = 0; n = split(f["suites"], s, /[ \t]+/); for (i = 1; i <= n; i++) if (s[i] == want) hasSuite = 1
              hasMain = 0; n = split(f["components"], c, /[ \t]+/); for (i = 1; i <= n; i++) if (c[i] == "main") hasMain = 1
              if (hasDeb && hasSuite && hasMain) {
                n = split(f["uris"], u, /[ \t]+/)
                for (j = 1; j <= n; j++) if (u[j] != "") print u[j], (f["signed-by"] ~ /^\// ? f["signed-by"] : "-")
              }
            }
            delete f; enabled = ""; key = ""
          }
          /^#/ { next }
          /^[ \t]*$/ { flush(); next }
          /^[ \t]/ { if (key != "") f[key] = f[key] " " $0; next }
          {
            key = tolower(substr($0, 1, index($0, ":") - 1))
            value = substr($0, index($0, ":") + 1)
            gsub(/^[ \t]+|[ \t]+$/, "", value)
            f[key] = value
            if (key == "enabled") enabled = tolower(value)
          }
          END { flush() }' "$f"
        ;;
      *)
        awk -v want="$codename" '
          { sub(/#.*/, "") }
          $1 != "deb" { next }
          {
            i = 2; keyring = "-"
            if ($i ~ /^\[/) {
              for (; i <= NF; i++) {
                if ($i ~ /signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
                if ($i ~ /\]$/) break
              }
              i++
            }
            if ($(i + 1) != want) next
            for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i, keyring; next }
          }' "$f"
        ;;
    esac
  done
}

# The Debian archive among the candidates: entries signed by another keyring than Debian's are
# someone else's repository, and so are those whose downloaded release file names another origin.
debian_mirror() {
  local codename="$1" uri keyring lists
  while read -r uri keyring; do
    case "$uri" in cdrom:*) continue ;; esac
    case "$keyring" in -|*debian-archive-keyring*) ;; *) continue ;; esac
    lists=$(echo "${uri#*://}" | sed 's#/*$##; s#/#_#g')
    for f in /var/lib/apt/lists/"${lists}"_dists_"${codename}"_{InRelease,Release}; do
      if [ -f "$f" ] && ! grep -q '^Origin: Debian$' "$f"; then continue 2; fi
    done
    echo "${uri%/}"
    return 0
  done < <(apt_source_candidates "$codename")
  return 1
}

if [ -n "${DEBIAN_MIRROR:-}" ]; then
  MIRROR="${DEBIAN_MIRROR%/}"
else
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ] || ! MIRROR=$(debian_mirror "$codename"); then
    echo "error: this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list" >&2
    echo "and *.sources) name no Debian archive for '${codename:-its release}' with the component main." >&2
    echo "Set DEBIAN_MIRROR to the URL of a Debian archive (the folder that holds dists/ and pool/)." >&2
    exit 1
  fi
fi

# Run alone, it keeps its own log (scripts/setup hands on its log otherwise).
[ -n "${TW_STEP_LOG:-}" ] || step_log_open "${BUILD_DIR:-build}/setup.log"

WORK="$CACHE_ROOT/apt-work"
rm -rf "$WORK" "$DEST"
mkdir -p "$WORK/debs" "$DEST"

apt_opts() {
  local suite="$1"
  opts=(-o Dir::Etc::sourcelist="$WORK/$suite.list" -o Dir::Etc::sourceparts=/nonexistent
        -o Dir::State::Lists="$WORK/lists-$suite" -o Dir::Cache="$WORK/cache-$suite"
        -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
}

# Reads the package lists of one suite of the mirror into the work folder.
read_suite() {
  local suite="$1" opts
  apt_opts "$suite"
  mkdir -p "$WORK/lists-$suite/partial" "$WORK/cache-$suite/archives/partial" || return 1
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $MIRROR $suite main" > "$WORK/$suite.list" || return 1
  apt-get "${opts[@]}" --error-on=any update
}

# The suite's version of a package whose upstream version is exactly $3 (e.g. 8.0.6 matches
# 8.0.6+ds-2 but not 8.0.60), or nothing.
pinned_version() {
  local suite="$1" package="$2" upstream="$3" opts
  apt_opts "$suite"
  apt-cache "${opts[@]}" madison "$package" | awk -F'|' -v suite="$suite" '$3 ~ "[ /]" suite "/" { gsub(/ /, "", $2); print $2 }' |
    grep -E "^([0-9]+:)?${upstream//./\\.}([+~-]|$)" | head -n1 || true
}

download() {
  local suite="$1" opts; shift
  apt_opts "$suite"
  (cd "$WORK/debs" && apt-get "${opts[@]}" download "$@")
}

step "reading Debian trixie's package lists from $MIRROR" read_suite trixie
version=$(pinned_version trixie juce-modules-source "$JUCE_VERSION")
if [ -z "$version" ]; then
  echo "error: Debian trixie at $MIRROR no longer carries JUCE $JUCE_VERSION (it has:" \
       "$(apt_opts trixie; apt-cache "${opts[@]}" madison juce-modules-source 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2); printf "%s ", $2}'))." >&2
  echo "Point DEBIAN_MIRROR at an archive that does, or change TARNWELL_JUCE_VERSION in cmake/JuceFromCache.cmake." >&2
  exit 1
fi
step "downloading JUCE $version" download trixie "juce-modules-source=$version" "juce-modules-source-data=$version"
for deb in "$WORK"/debs/juce-modules-source*.deb; do
  dpkg -x "$deb" "$DEST/juce"
done

step "reading Debian bookworm's package lists for juceaide" read_suite bookworm
rm -f "$WORK"/debs/*.deb
step "downloading JUCE 7's juceaide" download bookworm juce-modules-source
for deb in "$WORK"/debs/juce-modules-source_7*.deb; do
  dpkg -x "$deb" "$DEST/juce7"
done

CMAKE_DIR=$(ls -d "$DEST"/juce/usr/lib/*/cmake/JUCE-* 2>/dev/null | head -n1)
if [ -z "$CMAKE_DIR" ]; then
  echo "error: the extracted JUCE package holds no CMake package" >&2; exit 1
fi
found_version=${CMAKE_DIR##*/JUCE-}
if [ "$found_version" != "$JUCE_VERSION" ]; then
  echo "error: expected JUCE $JUCE_VERSION, the package $version holds '$found_version'" >&2; exit 1
fi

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
