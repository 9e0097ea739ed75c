# Shared by the Ardour tests (sourced): a scratch folder holding Ardour's settings, caches and
# plug-in path, and the plug-in bundle registered in Ardour's scan cache.
#   ardour_env "<path>/Tarnwell 74.vst3"   makes $work (removed on exit) and Ardour's environment
#   fail "<what>"                          prints the logs in $work and exits 1
# The caller checks that Ardour is installed (lib=/usr/lib/ardour7) before calling ardour_env.

lib=/usr/lib/ardour7

fail() {
  echo "FAIL: $1"
  for log in "$work"/*.log; do
    [ -e "$log" ] || continue
    echo "--- $(basename "$log")"
    tail -n 40 "$log"
  done
  exit 1
}

ardour_env() {
  local bundle cache module
  bundle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-ardour.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  export LD_LIBRARY_PATH="$lib" ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$lib"
  export VST3_PATH="$work/vst3"
  mkdir -p "$HOME" "$VST3_PATH"
  cp -a "$bundle" "$VST3_PATH/"
  copy="$VST3_PATH/$(basename "$bundle")"

  # Headless Ardour never scans, it only reads the scan cache: write it with Ardour's own scanner,
  # under the same HOME and the same absolute path. The entry counts only when it is strictly
  # newer (whole seconds) than the module.
  "$lib/ardour-vst3-scanner" -f -v "$copy" > "$work/scan.log" 2>&1 || true
  grep -q "Found Plugin: Tarnwell 74" "$work/scan.log" || fail "Ardour's scanner did not find the plug-in"
  cache=$(grep -l "module=\"$copy/" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i) || fail "no scan cache entry"
  module=$(sed -n 's/.* module="\([^"]*\)".*/\1/p' "$cache")
  [ "$(stat -c %Y "$cache")" -gt "$(stat -c %Y "$module")" ] || touch -d "@$(( $(stat -c %Y "$module") + 1 ))" "$cache"
}

# The plug-in's own state block of the n-th Tarnwell 74 in a saved session (1-based).
effect_text() {
  tr -d '\n' < "$1" | sed 's/<chunk>/\n<chunk>/g' | sed -n "$(( $2 + 1 ))s/^<chunk>[[:space:]]*\([^<[:space:]]*\)[[:space:]]*<\/chunk>.*/\1/p" \
    | base64 -d | grep -a -o '<Tarnwell74[^>]*>.*</Tarnwell74>'
}
