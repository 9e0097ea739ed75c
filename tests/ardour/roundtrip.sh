#!/usr/bin/env bash
# A saved project in Ardour 7, reopened: inserts the plug-in into a new session, picks a factory
# program from Ardour's preset list, changes controls, saves, reopens the session in a new process
# and compares every parameter Ardour shows and the plug-in's own state block with what was saved.
# Ardour runs headless: its Lua session tool with the "None (Dummy)" audio backend.
#   usage: roundtrip.sh "<path>/Tarnwell 74.vst3" [program index, default 39]
# Exits 77 (skipped) when Ardour 7 is not installed (apt-get install ardour).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program=${2:-39}
lib=/usr/lib/ardour7
if [ ! -x "$lib/luasession" ] || [ ! -x "$lib/ardour-vst3-scanner" ]; then
  echo "Ardour 7 is not installed (apt-get install ardour): skipped"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1"
  for log in "$work"/*.log; do echo "--- $(basename "$log")"; tail -n 40 "$log"; done
  exit 1
}

# Ardour's settings, caches and plug-in path, all inside the scratch folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export LD_LIBRARY_PATH="$lib" ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH="$lib"
export VST3_PATH="$work/vst3"
mkdir -p "$HOME" "$VST3_PATH"
cp -a "$bundle" "$VST3_PATH/"
copy="$VST3_PATH/$(basename "$bundle")"

# Headless Ardour never scans, it only reads the scan cache: write it with Ardour's own scanner,
# under the same HOME and the same absolute path. The entry counts only when it is strictly newer
# (whole seconds) than the module.
"$lib/ardour-vst3-scanner" -f -v "$copy" > "$work/scan.log" 2>&1 || true
grep -q "Found Plugin: Tarnwell 74" "$work/scan.log" || fail "Ardour's scanner did not find the plug-in"
cache=$(grep -l "module=\"$copy/" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i) || fail "no scan cache entry"
module=$(sed -n 's/.* module="\([^"]*\)".*/\1/p' "$cache")
[ "$(stat -c %Y "$cache")" -gt "$(stat -c %Y "$module")" ] || touch -d "@$(( $(stat -c %Y "$module") + 1 ))" "$cache"

# Each half in its own process; luasession's exit code is not to be trusted, its markers are.
export SDIR="$work/session" PROGRAM="$program"
"$lib/luasession" "$here/save.lua" > "$work/save.log" 2>&1 || true
grep -q '^SAVE-DONE' "$work/save.log" || fail "saving the session"
"$lib/luasession" "$here/reopen.lua" > "$work/reopen.log" 2>&1 || true
grep -q '^REOPEN-DONE' "$work/reopen.log" || fail "reopening the session"

# The fault only shows when the session remembers the program: make sure this one does.
printf -v uri 'VST3-P:[0-9A-F]*:%04d' "$program"
grep -q "last-preset-uri=\"$uri\"" "$SDIR/rt.ardour" || fail "the session does not remember program $program"

# Every parameter as Ardour shows it, saved against reopened.
grep '^SAVED [0-9]' "$work/save.log" | sort -k2,2n > "$work/saved.txt"
grep '^LOADED [0-9]' "$work/reopen.log" | sort -k2,2n > "$work/loaded.txt"
[ "$(wc -l < "$work/saved.txt")" -ge 16 ] || fail "fewer than 16 parameters"
if ! join -1 2 -2 2 -o 1.2,1.3,2.3,1.4 "$work/saved.txt" "$work/loaded.txt" \
     | awk -v want="$(wc -l < "$work/saved.txt")" '
         { d = $2 - $3; if (d < 0) d = -d; n++
           if (d > 1e-6) { bad++; printf "parameter %s (%s): saved %s, reopened %s\n", $1, $4, $2, $3 } }
         END { exit (bad > 0 || n != want) }'; then
  fail "parameters differ after reopening"
fi

# The plug-in's own state block, saved against saved again after reopening.
effect_text() {
  tr -d '\n' < "$1" | sed -n 's/.*<chunk>[[:space:]]*\([^<[:space:]]*\)[[:space:]]*<\/chunk>.*/\1/p' | base64 -d \
    | grep -a -o '<Tarnwell74[^>]*>.*</Tarnwell74>'
}
first=$(effect_text "$SDIR/rt.ardour") || fail "no state block in the saved session"
again=$(effect_text "$SDIR/again.ardour") || fail "no state block in the session saved again"
if [ "$first" != "$again" ]; then
  printf 'saved:\n%s\nsaved again:\n%s\n' "$first" "$again"
  fail "the plug-in's state changed between saving and reopening"
fi
echo "$first" | grep -q "program=\"$program\"" || fail "the state block does not hold program $program"

echo "PASS: $(wc -l < "$work/saved.txt") parameters and the state block came back as saved (program $program)"
