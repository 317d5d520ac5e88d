#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the documentation's pictures of the real window under Xvfb: idle with a
# capture chosen, the About box, and during its decode with the meter showing
# the expander action. The capture is half an hour of a steady 1 kHz square wave at
# -12 dBFS, long enough to catch the job; its expander action settles within
# the first seconds of audio and then stays put block after block, so the
# meter and its label agree whenever the picture is taken. The running picture
# is still checked: two pictures half a second apart must show the same meter
# and label. Then the preview's two pictures, of a minute of music-like CX 15
# material opened as the program's argument: without a sound server (the
# no-device picture), and playing into a private PulseAudio null sink where
# pulseaudio is installed (without it that picture is left as it is).
#
#   bash scripts/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target ostrel-cx-decoder cxencode

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-shots.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# 16-bit stereo, 48 kHz: 24 frames at +8192, 24 at -8192, 1800 s.
perl -e '
  my ($rate, $seconds) = (48000, 1800);
  my $bytes = $rate * $seconds * 4;
  print pack("a4 V a4 a4 V v v V V v v a4 V", "RIFF", 36 + $bytes, "WAVE", "fmt ", 16,
             1, 2, $rate, $rate * 4, 4, 16, "data", $bytes);
  my $second = pack("s<*", ((8192) x 48, (-8192) x 48)) x ($rate / 48);
  print $second for 1 .. $seconds;
' >"$work/capture.wav"
mkdir -p docs

export OSTREL_APP="$(realpath "$build/app/ostrel-cx-decoder")" OSTREL_WORK="$work"
export OSTREL_DOCS="$(realpath docs)"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  export XDG_RUNTIME_DIR="$OSTREL_WORK/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
  cd "$OSTREL_WORK"
  "$OSTREL_APP" & app=$!
  win=$(xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
  sleep 1
  # No window manager: give the window the keyboard focus by hand.
  xdotool windowfocus --sync "$win"
  # File > Open, type the path into the dialog.
  xdotool key alt+f; sleep 0.3; xdotool key o; sleep 1
  xdotool type --delay 20 "$OSTREL_WORK/capture.wav"; xdotool key Return; sleep 1
  # File > Save, accept the proposed name.
  xdotool windowfocus --sync "$win"
  xdotool key alt+f; sleep 0.3; xdotool key s; sleep 1
  xdotool key Return; sleep 1
  import -window "$win" "$OSTREL_DOCS/window-idle.png"
  # Help > About, then Escape.
  xdotool windowfocus --sync "$win"
  xdotool key alt+h; sleep 0.3; xdotool key a; sleep 1
  about=$(xdotool search --sync --onlyvisible --name "^About$" | head -1)
  import -window "$about" "$OSTREL_DOCS/about-box.png"
  xdotool windowfocus --sync "$about"; xdotool key Escape; sleep 0.5
  # Start (its place on the form, below the menu bar), then the pointer away.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  menu=$(( HEIGHT - 381 ))
  xdotool mousemove --window "$win" $((64 + 32)) $((menu + 312 + 16)) click 1
  xdotool mousemove 0 0
  # The meter and its label: the same in two pictures half a second apart.
  meter="460x24+40+$((menu + 244))"
  for try in 1 2 3 4 5 6; do
    sleep 0.5; import -window "$win" "$OSTREL_WORK/a.png"
    sleep 0.5; import -window "$win" "$OSTREL_WORK/b.png"
    convert "$OSTREL_WORK/a.png" -crop "$meter" +repage "$OSTREL_WORK/a-meter.png"
    convert "$OSTREL_WORK/b.png" -crop "$meter" +repage "$OSTREL_WORK/b-meter.png"
    if compare -metric AE "$OSTREL_WORK/a-meter.png" "$OSTREL_WORK/b-meter.png" null: 2>/dev/null; then
      cp "$OSTREL_WORK/b.png" "$OSTREL_DOCS/window-running.png"
      kill $app
      exit 0
    fi
  done
  echo "screenshots: the meter did not hold still; no running picture taken" >&2
  kill $app
  exit 1
'
"$build/cli/cxencode" --mode cx15 --level -12 --demo-signal 60 -o "$work/music.wav" >/dev/null
export OSTREL_PULSE="$(command -v pulseaudio || true)"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  export XDG_RUNTIME_DIR="$OSTREL_WORK/runtime2" HOME="$OSTREL_WORK/home"
  mkdir -m 700 "$XDG_RUNTIME_DIR"; mkdir -p "$HOME"
  cd "$OSTREL_WORK"
  # Opens the main window at the top left with the capture, CX 15 and -12.0 dB,
  # and the preview below it; sets win and pv.
  open_preview() {
    "$OSTREL_APP" "$OSTREL_WORK/music.wav" & app=$!
    win=$(xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
    sleep 1
    xdotool windowmove --sync "$win" 0 0
    xdotool windowfocus --sync "$win"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    menu=$(( HEIGHT - 381 ))
    xdotool mousemove --window "$win" 247 $((menu + 148)) click 1
    # The level slider takes the focus from a click on its handle; 0.1 dB a key.
    xdotool mousemove --window "$win" 663 $((menu + 255)) click 1
    for i in $(seq 20); do xdotool key Left; done
    xdotool mousemove 0 0
    xdotool key F5; sleep 1
    pv=$(xdotool search --sync --onlyvisible --name "^Preview - " | head -1)
    xdotool windowmove --sync "$pv" 0 445
    xdotool windowfocus --sync "$pv"
  }
  open_preview
  xdotool key space; sleep 0.5
  import -window "$pv" "$OSTREL_DOCS/preview-no-device.png"
  kill $app; wait $app || true
  if [ -z "$OSTREL_PULSE" ]; then
    echo "screenshots: no pulseaudio; docs/preview.png left as it is" >&2
    exit 0
  fi
  "$OSTREL_PULSE" -n --daemonize=no --exit-idle-time=-1 \
    --load="module-null-sink sink_name=null" --load=module-native-protocol-unix \
    >"$OSTREL_WORK/pulse.log" 2>&1 & pulse=$!
  for i in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  open_preview
  # From a third of the way (a click in the slider goes there), playing.
  eval "$(xdotool getwindowgeometry --shell "$pv")"
  xdotool mousemove --window "$pv" $(( 10 + (WIDTH - 110) / 3 )) 20 click 1
  xdotool mousemove 0 0; xdotool key space; sleep 4
  import -window root -crop 904x590+0+0 +repage "$OSTREL_DOCS/preview.png"
  kill $app; wait $app || true
  kill $pulse; wait $pulse || true
'
echo "Written: docs/window-idle.png docs/about-box.png docs/window-running.png docs/preview-no-device.png docs/preview.png"
