#!/usr/bin/env bash
# Takes the README's pictures of the real window under Xvfb: idle with a
# capture chosen, and during its decode with the meter moving. The capture is
# half an hour of generated music-like signal, long enough to catch the job.
#
#   bash scripts/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target ostrel-cx-decoder benchsignal

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-shots.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$build/bench/decode/benchsignal" "$work/capture.wav" 1800 48000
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
  # Start (its place on the form, below the menu bar).
  eval "$(xdotool getwindowgeometry --shell "$win")"
  menu=$(( HEIGHT - 381 ))
  xdotool mousemove --window "$win" $((64 + 32)) $((menu + 312 + 16)) click 1
  sleep 2
  import -window "$win" "$OSTREL_DOCS/window-running.png"
  kill $app
'
echo "Written: docs/window-idle.png docs/window-running.png"
