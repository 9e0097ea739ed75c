#!/usr/bin/env bash
# The standalone application playing through JACK, as a musician routes it on Linux: a private
# dummy JACK server (jackd -d dummy), the application on the X display with JACK chosen in its
# saved settings and its input unmuted, and jack_echo_probe playing a 10 ms burst into its inputs
# and recording its outputs.
#  - Neither the application nor the VST3 module links libjack: JUCE loads it when it looks for
#    JACK servers. With no server running the application starts and quits cleanly, without
#    libjack's "Cannot connect to server" lines, and keeps the choice of JACK in its settings.
#  - With the server running it plays through JACK: the dry burst comes back within two periods,
#    the first repeat after the delay of the program's first head (the defaults of a fresh
#    application, then "01 CLASSIC SLAPBACK" chosen with the editor's program arrows), nothing
#    non-finite, and the repeats die away.
#  - Quitting saves JACK as the device type again.
# usage: standalone_jack.sh <standalone binary> <VST3 module .so> <jack_echo_probe> <output dir>
# Exits 77 (skipped) where jackd is not installed (apt-get install jackd2). Without a DISPLAY it
# runs itself under its own xvfb-run.
set -euo pipefail

app="$1"
vst3="$2"
probe="$3"
out="$4"

if ! command -v jackd >/dev/null 2>&1 || ! command -v jack_lsp >/dev/null 2>&1; then
  echo "jackd is not installed (apt-get install jackd2): skipped"
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

editor_w=1356
editor_h=628
rate=48000
period=1024

mkdir -p "$out"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-jack.XXXXXX")"
# Everything the application and the server keep goes to the scratch folder; the server has a
# name of its own, so that no other JACK server or client on the machine is touched.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export JACK_DEFAULT_SERVER="tarnwell-test-$$-$RANDOM" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
settings="$XDG_CONFIG_HOME/Tarnwell 74.settings"
mkdir -p "$XDG_CONFIG_HOME"

app_pid=""
jackd_pid=""
cleanup() {
  for pid in $app_pid $jackd_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "standalone_jack: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}

# The application's own settings file (JUCE's properties file), choosing JACK's "system" ports
# for input and output and the input not muted.
cat > "$settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

for binary in "$app" "$vst3"; do
  if readelf -d "$binary" | grep -q 'NEEDED.*libjack'; then
    fail "$(basename "$binary") links libjack: it would not start without JACK installed"
  fi
done

# Starts the application and waits for its window at the editor's size; sets app_pid, editor_x
# and editor_y (the editor's top left on the screen: the window puts an equal border left, right
# and below it).
start_app() {
  "$app" >"$work/app-$1.log" 2>&1 &
  app_pid=$!
  local id="" info="" w=0 h=0
  for _ in $(seq 1 60); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited early ($1)"
    id="$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Tarnwell 74".*/\1/p' | head -n 1)"
    if [ -n "$id" ] && info="$(xwininfo -id "$id" 2>/dev/null)"; then
      w="$(echo "$info" | sed -n 's/^ *Width: *\([0-9]*\).*/\1/p')"
      h="$(echo "$info" | sed -n 's/^ *Height: *\([0-9]*\).*/\1/p')"
      [ "${w:-0}" -ge "$editor_w" ] && [ "${h:-0}" -ge "$editor_h" ] && break
    fi
    sleep 0.5
  done
  [ "${w:-0}" -ge "$editor_w" ] && [ "${h:-0}" -ge "$editor_h" ] || fail "no window of the editor's size appeared ($1)"
  local x y border
  x="$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p')"
  y="$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p')"
  border=$(( (w - editor_w) / 2 ))
  editor_x=$(( x + border ))
  editor_y=$(( y + h - border - editor_h ))
}

# Quits the application as Ctrl+C does (JUCE's standalone quits and saves its settings).
quit_app() {
  kill -INT "$app_pid"
  local status=0
  for _ in $(seq 1 40); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.25
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the application did not quit ($1)"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the application exited with status $status ($1)"
  grep -q 'deviceType="JACK"' "$settings" || fail "the saved settings no longer choose JACK ($1): $(cat "$settings")"
}

# Plays the burst and checks what comes back. The first repeat is expected from the first head
# the program's mode makes heard: heads 1, 2 and 3 read 1, 1.9 and 2.75 times the head-1 delay,
# 0.177 s * 0.3898305^rate at repeat rate `rate` (the tape speed of engine/TapeEcho.cpp,
# tapeSpeedFor). Wow, flutter and the head filters move it by under a millisecond. A period the
# server reports late may lose part of the recording: such a run is played again, up to three
# times.
play_burst() {
  local name="$1" repeat_rate="$2" head_factor="$3"
  local expected
  expected="$(awk -v r="$repeat_rate" -v f="$head_factor" 'BEGIN { printf "%.3f", f * 1000 * 0.177 * exp(r * log(0.3898305)) }')"
  for attempt in 1 2 3; do
    "$probe" "Tarnwell 74" 10 1.5 > "$work/probe-$name.txt" 2> "$work/probe-$name.log" \
      || fail "the probe failed ($name)"
    cp "$work/probe-$name.txt" "$out/standalone_jack_$name.txt"
    echo "$name: expected first repeat ${expected} ms; $(tr '\n' ' ' < "$work/probe-$name.txt")"
    awk -v want="$expected" -v rate="$rate" -v period="$period" '
      { v[$1] = $2 }
      END {
        bad = ""
        if (v["rate"] != rate) bad = bad sprintf("; the server runs at %s Hz", v["rate"])
        if (v["nonfinite"] != 0) bad = bad sprintf("; %d non-finite samples", v["nonfinite"])
        if (v["dry_latency"] < 0 || v["dry_latency"] > 2 * period)
          bad = bad sprintf("; the dry signal came back after %d frames", v["dry_latency"])
        d = v["first_repeat_ms"] - want
        if (d < -2 || d > 2) bad = bad sprintf("; first repeat after %.3f ms, not %.3f", v["first_repeat_ms"], want)
        if (v["repeat_peak"] < 0.02 || v["repeat_peak"] > 1.0) bad = bad sprintf("; repeats peak at %s", v["repeat_peak"])
        if (v["tail_peak"] > 0.1 * v["repeat_peak"]) bad = bad sprintf("; the last 100 ms still reach %s", v["tail_peak"])
        if (bad != "") { print substr(bad, 3); exit 1 }
      }' "$work/probe-$name.txt" > "$work/verdict.txt" && return 0
    grep -q '^xruns 0$' "$work/probe-$name.txt" && break
    echo "$name: $(cat "$work/verdict.txt"), with periods late: played again"
  done
  fail "$name: $(cat "$work/verdict.txt")"
}

# 1. No server: the application starts on whatever else there is and keeps the choice.
start_app no-server
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the application exited without a JACK server"
quit_app no-server
if grep -q -e 'Cannot connect to server' -e 'jack server is not running' "$work/app-no-server.log"; then
  fail "without a server the application printed libjack's connection errors: $(head -n 3 "$work/app-no-server.log")"
fi
echo "no server: the application started and quit quietly, JACK still chosen"

# 2. A private dummy server, two capture and two playback ports.
jackd -d dummy -r "$rate" -p "$period" -C 2 -P 2 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 1 40); do
  jack_lsp > /dev/null 2>&1 && break
  kill -0 "$jackd_pid" 2>/dev/null || fail "jackd exited"
  sleep 0.25
done
jack_lsp > /dev/null 2>&1 || fail "the JACK server did not come up"

start_app jack
# The defaults: mode 4 (heads 2 and 3), repeat rate 0.5.
play_burst defaults 0.5 1.9

# Steps to "02 ROCKABILLY SLAP" and back to "01 CLASSIC SLAPBACK" (a fresh instance shows 01
# without playing it) with the program arrows: their centres on the faceplate (PluginEditor's
# resized) plus its left cheek (kCheek). The tape speed glides to the new rate within a second.
xdotool mousemove $(( editor_x + 28 + 847 )) $(( editor_y + 530 )) click 1
sleep 0.3
xdotool mousemove $(( editor_x + 28 + 595 )) $(( editor_y + 530 )) click 1
sleep 2
# Mode 1 (head 1), repeat rate 0.8.
play_burst classic_slapback 0.8 1

quit_app jack
jack_lsp > /dev/null 2>&1 || fail "the JACK server stopped"
echo "PASS: the standalone application played through JACK and kept the choice"
