#!/usr/bin/env bash
# A copy of the plug-in in Ardour 7's own window, made as a musician makes it: a session whose
# plug-in holds a factory program picked from Ardour's preset list and changed controls is opened
# in Ardour's window (on its own Xvfb screen, "None (Dummy)" audio backend); the plug-in's editor
# steps to the next program with its arrow and turns Tape Age to the top; the plug-in is copied and
# pasted in the mixer strip (its context menu); the session is saved and Ardour quits.
# Then, in the saved session:
#  - the copy equals the original in every parameter Ardour saves (its values and its controls)
#    and in the plug-in's own state block, which holds the stepped program and Tape Age at the top;
#  - Ardour remembers the program the editor stepped to (its preset box followed).
#   usage: copy_gui.sh "<path>/Tarnwell 74.vst3" [output directory for screenshots]
# Exits 77 (skipped) when Ardour 7, Xvfb, xdotool or xwininfo is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
out=${2:-}
program=5          # "Space Wash", as Ardour's preset list names it
stepped=$(( program + 1 ))
gui=$(ls "$lib"/ardour-[0-9]* 2>/dev/null | head -n 1 || true)
for tool in Xvfb xdotool xwininfo import; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
if [ ! -x "$lib/luasession" ] || [ ! -x "$lib/ardour-vst3-scanner" ] || [ -z "$gui" ]; then
  echo "Ardour 7 is not installed (apt-get install ardour): skipped"
  exit 77
fi

ardour_env "$1"
xvfb_pid=""
ardour_pid=""
cleanup() {
  for pid in $ardour_pid $xvfb_pid; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A screenshot of the screen as it is, kept in the output directory when one was given.
shot() {
  [ -n "$out" ] || return 0
  mkdir -p "$out"
  import -window root "$out/ardour_copy_$1.png" 2> /dev/null || true
}
gui_fail() {
  shot failed
  fail "$1"
}

# The first window whose name matches, within $2 seconds.
wait_window() {
  local id
  for _ in $(seq 1 $(( $2 * 4 ))); do
    id=$(xdotool search --name "$1" 2> /dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$ardour_pid" 2> /dev/null || return 1
    sleep 0.25
  done
  return 1
}

# Ardour's settings: the Dummy backend shown and chosen (so no audio setup dialog), the first-run
# wizard done.
mkdir -p "$XDG_CONFIG_HOME/ardour7"
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat > "$XDG_CONFIG_HOME/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# The session, made headless: one track, the plug-in, the program picked from Ardour's list,
# controls changed.
export SDIR="$work/session" PROGRAM="$program"
"$lib/luasession" "$here/save.lua" > "$work/save.log" 2>&1 || true
grep -q '^SAVE-DONE' "$work/save.log" || fail "making the session"

# A screen of its own, so nothing else on a shared display gets the clicks.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 40); do
  [ -s "$work/display" ] && break
  sleep 0.25
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

"$gui" -n -a "$SDIR/rt.ardour" > "$work/ardour.log" 2>&1 &
ardour_pid=$!
main=$(wait_window ' - Ardour$' 60) || gui_fail "Ardour's window did not open"
sleep 2
xdotool windowmove "$main" 0 0 windowsize "$main" 1920 1020
sleep 1
# Positions below are Ardour's own layout at this size, from the window's top left corner, which a
# window manager's title bar may move down.
origin=$(xwininfo -id "$main")
mx=$(echo "$origin" | sed -n 's/^ *Absolute upper-left X: *\([-0-9]*\).*/\1/p')
my=$(echo "$origin" | sed -n 's/^ *Absolute upper-left Y: *\([-0-9]*\).*/\1/p')

# The mixer ("Mix" at the top right), then the plug-in's editor (a double click on its name in the
# strip's processor box).
xdotool mousemove $(( mx + 1899 )) $(( my + 72 )) click 1
sleep 2
strip_x=$(( mx + 447 )) strip_y=$(( my + 207 ))
xdotool mousemove "$strip_x" "$strip_y" click --repeat 2 --delay 80 1
wait_window '^Track: Tarnwell 74' 20 > /dev/null || gui_fail "the plug-in's editor did not open"
sleep 2
# The editor is the 1356 x 628 window inside Ardour's plug-in window.
at=$(xwininfo -root -tree | sed -n 's/.* 1356x628+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\)$/\1 \2/p' | head -n 1)
[ -n "$at" ] || gui_fail "the editor is not on the screen"
read -r ex ey <<< "$at"
shot editor

# The program's "next" arrow, then Tape Age dragged to the top.
xdotool mousemove $(( ex + 873 )) $(( ey + 530 )) click 1
sleep 1
xdotool mousemove $(( ex + 293 )) $(( ey + 390 )) mousedown 1
for _ in $(seq 1 12); do
  xdotool mousemove_relative -- 0 -25
  sleep 0.05
done
xdotool mouseup 1
sleep 1
shot changed

# The plug-in window out of the way, then Copy and Paste from the plug-in's context menu.
xdotool windowmove "$(wait_window '^Track: Tarnwell 74' 5)" 900 420
sleep 1
# The menu's items sit at fixed offsets from where it opens, at the pointer.
xdotool mousemove "$strip_x" "$strip_y" click 3
sleep 2
xdotool mousemove $(( strip_x + 37 )) $(( strip_y + 355 )) click 1
sleep 1
xdotool mousemove "$strip_x" "$strip_y" click 3
sleep 2
xdotool mousemove $(( strip_x + 38 )) $(( strip_y + 373 )) click 1
sleep 3
shot pasted

# Save and quit.
before=$(stat -c %Y "$SDIR/rt.ardour")
xdotool windowactivate "$main" 2> /dev/null || true
sleep 0.5
xdotool key --window "$main" ctrl+s
for _ in $(seq 1 40); do
  [ "$(stat -c %Y "$SDIR/rt.ardour")" != "$before" ] && break
  sleep 0.25
done
[ "$(stat -c %Y "$SDIR/rt.ardour")" != "$before" ] || gui_fail "the session was not saved"
sleep 1
xdotool key --window "$main" ctrl+q
for _ in $(seq 1 60); do
  kill -0 "$ardour_pid" 2> /dev/null || break
  sleep 0.25
done
kill -0 "$ardour_pid" 2> /dev/null && gui_fail "Ardour did not quit"
wait "$ardour_pid" 2> /dev/null || true
ardour_pid=""
cp "$SDIR/rt.ardour" "$work/session.log"

# Each Tarnwell 74 in the saved session: its saved values (Port), its controls (Controllable) and
# its last program, one line each, in session order.
awk '
  /<Processor .*type="vst3"/ && /name="Tarnwell 74"/ { n++; inside = 1 }
  inside && /<Controllable / && match ($0, /parameter="[0-9]+"/) {
    p = substr ($0, RSTART + 11, RLENGTH - 12); match ($0, / value="[^"]*"/)
    ctl[n] = ctl[n] " " p "=" substr ($0, RSTART + 8, RLENGTH - 9) }
  inside && /<vst3 / && match ($0, /last-preset-uri="[^"]*"/) { uri[n] = substr ($0, RSTART + 17, RLENGTH - 18) }
  inside && /<Port id=/ { match ($0, /id="[0-9]+"/); id = substr ($0, RSTART + 4, RLENGTH - 5)
    match ($0, /value="[^"]*"/); val[n] = val[n] " " id "=" substr ($0, RSTART + 7, RLENGTH - 8) }
  inside && /<\/Processor>/ { inside = 0 }
  END { for (i = 1; i <= n; i++) { print "VALUES" val[i]; print "CONTROLS" ctl[i]; print "PRESET " uri[i] } }
' "$SDIR/rt.ardour" > "$work/plugins.txt"
[ "$(grep -c '^VALUES' "$work/plugins.txt")" -eq 2 ] || fail "the session does not hold the original and its copy"
for what in VALUES CONTROLS PRESET; do
  if [ "$(grep "^$what" "$work/plugins.txt" | sort -u | wc -l)" -ne 1 ]; then
    grep "^$what" "$work/plugins.txt" | sed '1s/^/original: /;2s/^/copy:     /'
    fail "the copy's $what differ from the original's"
  fi
done
[ "$(grep '^VALUES' "$work/plugins.txt" | head -n 1 | wc -w)" -ge 17 ] || fail "fewer than 16 parameters saved"

original=$(effect_text "$SDIR/rt.ardour" 1) || fail "no state block for the original"
copied=$(effect_text "$SDIR/rt.ardour" 2) || fail "no state block for the copy"
if [ "$original" != "$copied" ]; then
  printf 'original:\n%s\ncopy:\n%s\n' "$original" "$copied"
  fail "the copy's state block differs from the original's"
fi
echo "$original" | grep -q "program=\"$stepped\"" || fail "the state does not hold the program the editor stepped to"
echo "$original" | grep -q '<PARAM id="tapeAge" value="1.0"/>' || fail "the state does not hold Tape Age at the top"

printf -v uri 'VST3-P:[0-9A-F]*:%04d' "$stepped"
grep -q "^PRESET $uri\$" "$work/plugins.txt" || fail "Ardour does not remember the program the editor stepped to ($(grep -m 1 '^PRESET' "$work/plugins.txt"))"

echo "PASS: the copy equals the original in $(( $(grep -m 1 '^VALUES' "$work/plugins.txt" | wc -w) - 1 )) values, its controls and its state block; Ardour remembers program $stepped"
