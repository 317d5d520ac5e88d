#!/usr/bin/env bash
# Builds the Debian package from the Release build, installs it with apt,
# starts the window the way the desktop entry does under Xvfb, checks that it
# shows and that cxdecode and the help page are in place, then removes the
# package again. Refuses to run where the package is already installed.
#
#   bash scripts/package-test.sh [BUILD_DIR] [SCREENSHOT.png]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
shot="${2:-}"
package=ostrel-cx-decoder

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: $package is installed already; not touching it" >&2
  exit 1
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON >/dev/null
cmake --build "$build" -j2
rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(realpath "$build"/${package}_*.deb)"
echo "Built: $deb"
dpkg-deb -f "$deb" Depends

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-package.XXXXXX")"
cleanup() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$deb" >/dev/null

# What the package put in place.
for f in /usr/bin/cxdecode /usr/bin/cxencode /usr/bin/ostrel-cx-decoder \
  /usr/lib/ostrel-cx-decoder/help/helpostrelcxaudiodecoder.htm \
  /usr/share/applications/ostrel-cx-decoder.desktop \
  /usr/share/icons/hicolor/64x64/apps/ostrel-cx-decoder.png; do
  [ -e "$f" ] || { echo "package-test: missing $f" >&2; exit 1; }
done
cxdecode --version | grep -q '^cxdecode ' || { echo "package-test: cxdecode --version" >&2; exit 1; }

grep -q '^MimeType=.*audio/x-wav' /usr/share/applications/ostrel-cx-decoder.desktop \
  || { echo "package-test: the desktop entry offers no WAV type" >&2; exit 1; }

# Start the window as the menu does: the desktop entry's command, found in
# PATH, with its file field left empty; then as "Open with" does, with a file.
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/ostrel-cx-decoder.desktop)"
command -v "${exec_line%% *}" >/dev/null || { echo "package-test: $exec_line not in PATH" >&2; exit 1; }
cxencode --demo-signal 2 -o "$work/demo.wav" >/dev/null
export OSTREL_EXEC="${exec_line// %f/}" OSTREL_OPEN_WITH="${exec_line//%f/$work/demo.wav}"
export OSTREL_WORK="$work" OSTREL_SHOT="$shot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  export XDG_RUNTIME_DIR="$OSTREL_WORK/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
  cd "$OSTREL_WORK"
  $OSTREL_EXEC 2>"$OSTREL_WORK/stderr" & app=$!
  win=$(timeout 30 xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
  sleep 1
  kill -0 $app
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "Window up: ${WIDTH}x${HEIGHT}"
  [ -n "$OSTREL_SHOT" ] && import -window "$win" "$OSTREL_SHOT"
  kill $app; wait $app || true
  $OSTREL_OPEN_WITH 2>"$OSTREL_WORK/stderr" & app=$!
  win=$(timeout 30 xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
  sleep 1
  kill -0 $app
  echo "Window up with a file: $OSTREL_OPEN_WITH"
  kill $app; wait $app || true
'
echo "package-test: installed, started and removed $package"
