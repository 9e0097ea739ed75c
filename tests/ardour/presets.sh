#!/usr/bin/env bash
# Ardour's preset box, headless (presets.lua): a user preset saved from one instance and chosen on
# a fresh one must return and give the saved values, in Ardour's controls and in the plug-in's own
# state; factory program 0 chosen on a fresh instance must give what program 1 and back gives; the
# current program chosen again after knobs moved must give the program's values again.
# Ardour keeps user presets under $HOME/.vst3, here the test's own scratch folder.
# A call that does not return within the time limit fails the test as a hang.
#   usage: presets.sh "<path>/Tarnwell 74.vst3"
# Exits 77 (skipped) when Ardour 7 is not installed (apt-get install ardour).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
limit=60
if [ ! -x "$lib/luasession" ] || [ ! -x "$lib/ardour-vst3-scanner" ]; then
  echo "Ardour 7 is not installed (apt-get install ardour): skipped"
  exit 77
fi

ardour_env "$1"

export SDIR="$work/session"
status=0
timeout -k 5 "$limit" "$lib/luasession" "$here/presets.lua" > "$work/presets.log" 2>&1 || status=$?
if ! grep -q '^PRESETS-DONE' "$work/presets.log"; then
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    hung=$(grep "^CALL \|^RETURNED " "$work/presets.log" | tail -n 1 || true)
    fail "Ardour hung for ${limit} s (last: ${hung:-before any preset})"
  fi
  fail "the preset session did not finish (exit $status)"
fi
ls "$HOME/.vst3/presets/Brackwood/Tarnwell 74/My Wash.vstpreset" > /dev/null 2>&1 \
  || fail "the user preset is not in the scratch HOME"

# The plug-in's own state block of the instance on the named track.
track_state() {
  tr -d '\n' < "$SDIR/rt.ardour" | sed 's/<Route /\n<Route /g' | grep "^<Route [^>]* name=\"$1\"" \
    | sed -n 's/^.*<chunk>[[:space:]]*\([^<[:space:]]*\)[[:space:]]*<\/chunk>.*$/\1/p' | head -n 1 \
    | base64 -d | grep -a -o '<Tarnwell74[^>]*>.*</Tarnwell74>'
}
same_state() {
  local a b
  a=$(track_state "$1") || fail "no state block on track $1"
  b=$(track_state "$2") || fail "no state block on track $2"
  if [ "$a" != "$b" ]; then
    printf '%s:\n%s\n%s:\n%s\n' "$1" "$a" "$2" "$b"
    fail "$3"
  fi
}

# The user preset, as Ardour shows it and as the plug-in holds it.
grep '^SOURCE [0-9]' "$work/presets.log" | cut -d' ' -f2- > "$work/source.txt"
grep '^TARGET [0-9]' "$work/presets.log" | cut -d' ' -f2- > "$work/target.txt"
[ "$(wc -l < "$work/source.txt")" -ge 16 ] || fail "fewer than 16 parameters"
if ! join "$work/source.txt" "$work/target.txt" | awk -v want="$(wc -l < "$work/source.txt")" '
       { d = $2 - $3; if (d < 0) d = -d; n++
         if (d > 1e-6) { bad++; printf "parameter %s: saved %s, loaded %s\n", $1, $2, $3 } }
       END { exit (bad > 0 || n != want) }'; then
  fail "Ardour shows other values after loading the user preset"
fi
same_state Source Target "the user preset loaded other values into the plug-in"
track_state Source | grep -q '<PARAM id="tapeAge" value="0.75"/>' || fail "the saved preset does not hold the turned knob"

same_state Stepped Fresh "program 0 chosen on a fresh instance differs from program 0 chosen after program 1"
same_state Stepped Again "program 0 chosen again after knobs moved does not give its values again"

echo "PASS: the user preset loaded with its $(wc -l < "$work/source.txt") values; programs chosen again load"
