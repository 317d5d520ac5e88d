#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every command the documentation marks as an example, so the pages
# cannot drift from the tools:
#   README.md, docs/*.md  fenced blocks whose info string is "sh example"
#   man/*.h2m             the .nf ... .fi block after a line '.\" example'
# Each block runs with bash -e -o pipefail in a fresh folder holding made
# material under the names the examples use, the built tools first on PATH.
# A comment "# -> NAME" on a line promises NAME exists after the block.
# Fails when a block fails, a promised file is missing, or a page that must
# show examples has none.
#
# run_examples.sh SOURCE_DIR TOOLS_DIR   (TOOLS_DIR holds cxdecode and cxencode)
set -euo pipefail
src=$1
tools=$(cd "$2" && pwd)
export PATH="$tools:$PATH"
for tool in cxdecode cxencode sox flac; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Blocks as files: $work/blocks/N.sh, with N.where holding FILE:LINE.
mkdir "$work/blocks"
extract_markdown() {
  awk -v file="$1" -v out="$work/blocks" -v start="$2" '
    /^```sh example[ \t]*$/ { inside = 1; n++; name = out "/" (start + n);
                              print file ":" NR > (name ".where"); printf "" > (name ".sh"); next }
    inside && /^```[ \t]*$/ { inside = 0; next }
    inside { print > (name ".sh") }
    END { print n + 0 }' "$1"
}
extract_man() {
  # The roff escapes the pages use: \- for a minus, \e and \\ for a backslash.
  awk -v file="$1" -v out="$work/blocks" -v start="$2" '
    /^\.\\" example[ \t]*$/ { marked = 1; next }
    marked && /^\.nf/ { marked = 0; inside = 1; n++; name = out "/" (start + n);
                        print file ":" NR > (name ".where"); printf "" > (name ".sh"); next }
    inside && /^\.fi/ { inside = 0; next }
    inside { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); gsub(/\\\\/, "\\"); print > (name ".sh") }
    END { print n + 0 }' "$1"
}

count=0
missing=0
for page in "$src"/README.md "$src"/docs/*.md "$src"/man/*.h2m; do
  [ -e "$page" ] || continue
  case $page in
    *.md) found=$(extract_markdown "$page" "$count") ;;
    *) found=$(extract_man "$page" "$count") ;;
  esac
  count=$((count + found))
  case ${page#"$src"/} in
    README.md | man/cxdecode.h2m | man/cxencode.h2m)
      if [ "$found" -eq 0 ]; then
        echo "FAIL: no example found in ${page#"$src"/}" >&2
        missing=1
      fi ;;
  esac
done
[ "$count" -gt 0 ] || { echo "FAIL: no example found at all" >&2; exit 1; }

# The material, made once with the built tools and copied for each block.
made="$work/material"
mkdir -p "$made/cd" "$made/caps/disc1" "$made/caps/disc2"
(
  cd "$made"
  # A vinyl side: CX 20 at -10 dB, its clean signal as the CD issue.
  cxencode --demo-signal 30 --sample-format s16 --demo-clean cd/side1.wav -o side1.wav
  cxencode --demo-signal 12 --sample-format s16 -o side2.wav
  flac --silent --tag=TITLE="Side 1" -o side1.flac side1.wav
  cp side1.flac caps/disc1/side1.flac
  cp side2.wav caps/disc2/side1.wav
  # A clean take, also as two mono files.
  cp cd/side1.wav take.wav
  sox side1.wav take_L.wav remix 1
  sox side1.wav take_R.wav remix 2
  # A LaserDisc side as the tool chain leaves it: the analog track CX 15
  # encoded at -12 dB as headerless 16-bit stereo at 44100 Hz, the digital
  # track in the same form, and the older JSON metadata whose line-16 codes
  # say CX on for the first 1000 fields and off after them.
  cxencode --demo-signal 30 --mode cx15 --level -12 --sample-format s16 \
    --demo-clean movie_digital.pcm -o movie.pcm
  frames=$(($(stat -c %s movie.pcm) / 4))
  awk -v frames="$frames" 'BEGIN {
    printf "{\"pcmAudioParameters\":{\"sampleRate\":44100,\"bits\":16,\"isSigned\":true,"
    printf "\"isLittleEndian\":true},\"videoParameters\":{\"system\":\"NTSC\"},\"fields\":["
    for (field = 1; frames > 0; field++) {
      audio = field % 2 ? 735 : 736
      if (audio > frames) audio = frames
      frames -= audio
      code = field <= 1000 ? 9291171 : 9150705   # 0x8DC5A3 CX on, 0x8BA0F1 CX off
      printf "%s{\"seqNo\":%d,\"isFirstField\":%s,\"audioSamples\":%d,\"vbi\":{\"vbiData\":[%d,0,0]}}",
             (field > 1 ? "," : ""), field, (field % 2 ? "true" : "false"), audio, code
    }
    print "]}" }' > movie.tbc.json
) >"$work/material.log" 2>&1 || { cat "$work/material.log" >&2; exit 1; }

failed=$missing
for n in $(seq "$count"); do
  script="$work/blocks/$n.sh"
  where=$(cat "${script%.sh}.where")
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp -a "$made/." "$dir/"
  if ! (cd "$dir" && bash -e -o pipefail "$script") >"$dir.log" 2>&1; then
    echo "FAIL: $where" >&2
    sed 's/^/    /' "$script" >&2
    sed 's/^/  | /' "$dir.log" >&2
    failed=1
    continue
  fi
  for promised in $(sed -n 's/.*# -> \([^ :,;]*\).*/\1/p' "$script"); do
    if [ ! -e "$dir/$promised" ]; then
      echo "FAIL: $where: $promised not written" >&2
      failed=1
    fi
  done
  echo "ok: $where"
done
echo "$count examples"
exit "$failed"
