#!/usr/bin/env bash
# A saved project in Ardour 7, reopened: inserts the plug-in into a new session, picks a factory
# program from Ardour's preset list, changes controls, saves, reopens the session in a new process
# and compares every parameter Ardour shows and the plug-in's own state block with what was saved.
# Ardour runs headless: its Lua session tool with the "None (Dummy)" audio backend.
#   usage: roundtrip.sh "<path>/Tarnwell 74.vst3" [program index, default 39]
# Exits 77 (skipped) when Ardour 7 is not installed (apt-get install ardour).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
program=${2:-39}
if [ ! -x "$lib/luasession" ] || [ ! -x "$lib/ardour-vst3-scanner" ]; then
  echo "Ardour 7 is not installed (apt-get install ardour): skipped"
  exit 77
fi

ardour_env "$1"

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
first=$(effect_text "$SDIR/rt.ardour" 1) || fail "no state block in the saved session"
again=$(effect_text "$SDIR/again.ardour" 1) || fail "no state block in the session saved again"
if [ "$first" != "$again" ]; then
  printf 'saved:\n%s\nsaved again:\n%s\n' "$first" "$again"
  fail "the plug-in's state changed between saving and reopening"
fi
echo "$first" | grep -q "program=\"$program\"" || fail "the state block does not hold program $program"

echo "PASS: $(wc -l < "$work/saved.txt") parameters and the state block came back as saved (program $program)"
