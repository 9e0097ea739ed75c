#!/usr/bin/env bash
# Starts the standalone application on the X display, waits for its window, takes a screenshot of
# the screen and checks that the window shows the editor: 1356 x 628 pixels of faceplate at the
# bottom of the window, with the power lamp lit and plenty of different colours.
#
# Usage: standalone_smoke.sh <standalone binary> <output directory> [<width>x<height>]
# With a size, it then forces the window to that size (as a tiling or maximising window manager
# would) and checks that the editor's pixels stay exactly as they were: the editor is fixed-size.
# Without a DISPLAY, or on a screen too small or with too few colours to show the whole window
# faithfully, it runs itself under its own xvfb-run.
set -euo pipefail

app="$1"
out="$2"
forced="${3:-}"
editor_w=1356
editor_h=628

own_x() {
  [ -z "${TW_SMOKE_OWN_X:-}" ] || { echo "standalone_smoke: $1, even on its own X server" >&2; exit 1; }
  shift
  export TW_SMOKE_OWN_X=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
}

if [ -z "${DISPLAY:-}" ]; then
  own_x "no display" "$@"
fi
root="$(xwininfo -root)" || own_x "display $DISPLAY not reachable" "$@"
root_w="$(echo "$root" | sed -n 's/^ *Width: *\([0-9]*\).*/\1/p')"
root_h="$(echo "$root" | sed -n 's/^ *Height: *\([0-9]*\).*/\1/p')"
root_d="$(echo "$root" | sed -n 's/^ *Depth: *\([0-9]*\).*/\1/p')"
if [ "$root_w" -lt $(( editor_w + 40 )) ] || [ "$root_h" -lt $(( editor_h + 120 )) ] || [ "$root_d" -lt 24 ]; then
  own_x "screen ${root_w}x${root_h}x${root_d} cannot show the window" "$@"
fi

mkdir -p "$out"
work="$(mktemp -d)"
shot="$out/standalone_smoke.png"
crop="$out/standalone_smoke_editor.png"

# A fresh home, so no saved window position or audio settings from earlier runs apply.
export HOME="$work/home"
mkdir -p "$HOME"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
cleanup() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "standalone_smoke: $*" >&2
  echo "--- application output ---" >&2
  cat "$work/app.log" >&2 || true
  exit 1
}

# 0..255 value of one channel of the pixel at (x, y) of an image.
channel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.$4+0.5)]" info:; }

field() { echo "$info" | sed -n "s/^ *$1: *\(-\?[0-9]*\).*/\1/p"; }

# The window may show at a provisional size before it takes the editor's: wait for that too.
info=""
ww=0; wh=0
for _ in $(seq 1 60); do
  kill -0 "$app_pid" 2>/dev/null || fail "the application exited early"
  # JUCE names its windows through _NET_WM_NAME only, which the tree listing shows.
  id="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Tarnwell 74".*/\1/p' | head -n 1)"
  if [ -n "$id" ] && info="$(xwininfo -id "$id" 2>/dev/null)"; then
    ww="$(field 'Width')"
    wh="$(field 'Height')"
    ww="${ww:-0}"; wh="${wh:-0}"
    if [ "$ww" -ge "$editor_w" ] && [ "$wh" -ge "$editor_h" ]; then
      break
    fi
  else
    info=""
  fi
  sleep 0.5
done
[ -n "$info" ] || fail "no window named \"Tarnwell 74\" appeared"

wx="$(field 'Absolute upper-left X')"
wy="$(field 'Absolute upper-left Y')"
echo "window: ${ww}x${wh} at ${wx},${wy}"
[ "$ww" -ge "$editor_w" ] && [ "$wh" -ge "$editor_h" ] || fail "window ${ww}x${wh} is smaller than the editor"

# The window puts an equal border left, right and below the editor; the title bar and any
# notification sit above it.
border=$(( (ww - editor_w) / 2 ))
ex=$(( wx + border ))
ey=$(( wy + wh - border - editor_h ))

# Painting may follow the window's appearance by a moment: retry the checks for a few seconds.
problem=""
for _ in $(seq 1 20); do
  sleep 0.5
  import -window root "$shot"
  convert "$shot" -crop "${editor_w}x${editor_h}+${ex}+${ey}" +repage "$crop"

  size="$(identify -format '%wx%h' "$crop")"
  colours="$(identify -format '%k' "$crop")"
  plate_r="$(channel "$crop" 3 3 r)"; plate_g="$(channel "$crop" 3 3 g)"; plate_b="$(channel "$crop" 3 3 b)"
  lamp_r="$(channel "$crop" 1154 392 r)"; lamp_g="$(channel "$crop" 1154 392 g)"

  problem=""
  [ "$size" = "${editor_w}x${editor_h}" ] || problem="editor area is $size"
  [ "$colours" -gt 500 ] || problem="editor area has only $colours colours"
  [ "$plate_r$plate_g$plate_b" = "131313" ] || problem="faceplate corner is ($plate_r,$plate_g,$plate_b)"
  { [ "$lamp_r" -gt 150 ] && [ "$lamp_r" -gt $(( lamp_g + 80 )) ]; } || problem="power lamp is not lit ($lamp_r,$lamp_g)"
  [ -z "$problem" ] && break
done
[ -z "$problem" ] || fail "$problem (screenshot: $shot)"

echo "standalone_smoke: editor shown, $colours colours (screenshot: $shot)"

[ -n "$forced" ] || exit 0

forced_w="${forced%x*}"
forced_h="${forced#*x}"
before="$out/standalone_forced_before.png"
after="$out/standalone_forced_after.png"
forced_shot="$out/standalone_forced.png"
cp "$crop" "$before"

xdotool windowsize --sync "$id" "$forced_w" "$forced_h" || fail "xdotool could not resize the window"
info="$(xwininfo -id "$id")"
echo "window forced to ${forced}: now $(field 'Width')x$(field 'Height') at $(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y')"
[ "$(field 'Absolute upper-left X')" = "$wx" ] && [ "$(field 'Absolute upper-left Y')" = "$wy" ] \
  || fail "the window moved while it was resized"

# The editor keeps its place at the top left of the window's content and its size: the same
# screen area must show the same pixels once the window has repainted. A widget repainted on its
# own (the power lamp, lit by the timer) may differ by a level or so along its edge from the
# same area repainted as part of the whole window, as the scaled faceplate is resampled under
# another clip; a stretched faceplate moves nearly every pixel by far more.
differing=""
for _ in $(seq 1 20); do
  sleep 0.5
  import -window root "$forced_shot"
  convert "$forced_shot" -crop "${editor_w}x${editor_h}+${ex}+${ey}" +repage "$after"
  differing="$(compare -metric AE -fuzz 2% "$before" "$after" null: 2>&1 || true)"
  [ "$differing" = "0" ] && break
done
[ "$differing" = "0" ] || fail "$differing pixels of the editor changed when its window was forced to $forced (before: $before, after: $after)"

echo "standalone_smoke: editor unchanged in a window forced to $forced (screenshot: $forced_shot)"
