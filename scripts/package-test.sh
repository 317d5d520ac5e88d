#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the Release build and holds it to lintian
# (no error, no warning), installs it with apt, checks what it put in place
# (manual pages, bash completion, the desktop entry and AppStream metainfo,
# which must validate), starts the window the way the desktop entry does under
# Xvfb and opens its help page with F1, then removes the package again.
# Refuses to run where the package is already installed.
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

# Debian's own checks; an override needs a reason in packaging/lintian-overrides.
echo "lintian:"
lintian --fail-on error,warning --display-level '>=info' --tag-display-limit 0 "$deb" | sed 's/^/  /'
echo "lintian: no error, no warning"

work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-package.XXXXXX")"
cleanup() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$deb" >/dev/null

# What the package put in place.
help_page=/usr/share/ostrel-cx-decoder/help/helpostrelcxaudiodecoder.htm
desktop_entry=/usr/share/applications/ostrel-cx-decoder.desktop
metainfo=/usr/share/metainfo/example.ostrel.cx_decoder.metainfo.xml
for f in /usr/bin/cxdecode /usr/bin/cxencode /usr/bin/ostrel-cx-decoder "$help_page" \
  "$desktop_entry" "$metainfo" /usr/share/icons/hicolor/scalable/apps/ostrel-cx-decoder.svg \
  /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/ostrel-cx-decoder.png \
  /usr/share/man/man1/{cxdecode,cxencode,ostrel-cx-decoder}.1.gz \
  /usr/share/bash-completion/completions/{cxdecode,cxencode} \
  /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.Debian.gz; do
  [ -e "$f" ] || { echo "package-test: missing $f" >&2; exit 1; }
done
[ ! -e /usr/lib/ostrel-cx-decoder ] || { echo "package-test: /usr/lib/ostrel-cx-decoder is back" >&2; exit 1; }
version="$(sed -n 's/^project(OstrelCXDecoder VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)"
for tool in cxdecode cxencode; do
  [ "$($tool --version)" = "$tool $version" ] \
    || { echo "package-test: $tool --version is not \"$tool $version\"" >&2; exit 1; }
done
zcat /usr/share/doc/$package/changelog.Debian.gz | head -1 | grep -q "^$package ($version-" \
  || { echo "package-test: the changelog's newest entry is not $version" >&2; exit 1; }

grep -q '^MimeType=.*audio/x-wav' "$desktop_entry" \
  || { echo "package-test: the desktop entry offers no WAV type" >&2; exit 1; }
desktop-file-validate "$desktop_entry"
appstreamcli validate --no-net "$metainfo"
grep -q "<release version=\"$version\"" "$metainfo" \
  || { echo "package-test: the metainfo has no release $version" >&2; exit 1; }

# man finds the pages; bash-completion loads the completion on first use.
man --pager=cat cxdecode 2>/dev/null | head -5
man --pager=cat cxdecode 2>/dev/null | grep -q '^EXIT STATUS' \
  || { echo "package-test: man cxdecode" >&2; exit 1; }
for page in cxencode ostrel-cx-decoder; do
  man --pager=cat "$page" 2>/dev/null | grep -q '^SEE ALSO' || { echo "package-test: man $page" >&2; exit 1; }
done
bash -c 'source /usr/share/bash-completion/bash_completion
  for tool in cxdecode cxencode; do
    _completion_loader "$tool"
    COMP_LINE="$tool --mode "; COMP_POINT=${#COMP_LINE}; COMP_WORDS=("$tool" --mode ""); COMP_CWORD=2
    COMPREPLY=()
    "$(complete -p "$tool" | sed -n "s/.*-F \([^ ]*\).*/\1/p")" "$tool" "" --mode
    echo "bash: $tool --mode <Tab> gives ${COMPREPLY[*]}"
    [ "${COMPREPLY[*]}" = "cx20 cx15" ] || exit 1
  done' || { echo "package-test: bash completion" >&2; exit 1; }

# Start the window as the menu does: the desktop entry's command, found in
# PATH, with its file field left empty; then as "Open with" does, with a file.
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/ostrel-cx-decoder.desktop)"
command -v "${exec_line%% *}" >/dev/null || { echo "package-test: $exec_line not in PATH" >&2; exit 1; }
cxencode --demo-signal 2 -o "$work/demo.wav" >/dev/null
# F1 opens the help page through xdg-open: a stand-in records what it was given.
mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export OSTREL_EXEC="${exec_line// %f/}" OSTREL_OPEN_WITH="${exec_line//%f/$work/demo.wav}"
export OSTREL_WORK="$work" OSTREL_SHOT="$shot" OSTREL_HELP_PAGE="$help_page"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  export XDG_RUNTIME_DIR="$OSTREL_WORK/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"
  cd "$OSTREL_WORK"
  PATH="$OSTREL_WORK/bin:$PATH" $OSTREL_EXEC 2>"$OSTREL_WORK/stderr" & app=$!
  win=$(timeout 30 xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
  sleep 1
  kill -0 $app
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "Window up: ${WIDTH}x${HEIGHT}"
  [ -n "$OSTREL_SHOT" ] && import -window "$win" "$OSTREL_SHOT"
  xdotool windowfocus --sync "$win" key F1
  for _ in $(seq 50); do [ -s "$OSTREL_WORK/opened" ] && break; sleep 0.1; done
  grep -qx "file://$OSTREL_HELP_PAGE" "$OSTREL_WORK/opened" \
    || { echo "package-test: F1 opened \"$(cat "$OSTREL_WORK/opened" 2>/dev/null)\", not $OSTREL_HELP_PAGE" >&2; exit 1; }
  echo "F1 opens $OSTREL_HELP_PAGE"
  kill $app; wait $app || true
  $OSTREL_OPEN_WITH 2>"$OSTREL_WORK/stderr" & app=$!
  win=$(timeout 30 xdotool search --sync --name "^Ostrel CX Audio Decoder$" | head -1)
  sleep 1
  kill -0 $app
  echo "Window up with a file: $OSTREL_OPEN_WITH"
  kill $app; wait $app || true
'
echo "package-test: installed, started and removed $package"
