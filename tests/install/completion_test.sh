#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion, sourced as bash-completion sources it, completes the
# tools' options, their fixed values and the files each option takes.
#   completion_test.sh COMPLETION_FILE PROGRAM_FOLDER
set -o pipefail
completion=$1
export PATH="$(realpath "$2"):$PATH"

framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed ($framework)" >&2; exit 1; }
# shellcheck disable=SC1090
source "$framework"
# shellcheck disable=SC1090
source "$completion"

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder
touch side1.wav side2.FLAC movie.pcm take.aiff notes.txt plot.svg trace.csv

# What bash hands a completion function for LINE, the cursor at its end.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local handler
  handler=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
  "$handler" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
while IFS='|' read -r line expected; do
  [ -n "$line" ] || continue
  got=$(complete_line "$line")
  if [ "$got" != "$expected" ]; then
    echo "[$line<Tab>] gave [$got], expected [$expected]" >&2
    failed=1
  fi
done <<'CASES'
cxdecode --mo|--mode
cxdecode --mode |cx15 cx20
cxdecode --mode cx1|cx15
cxdecode --sample-format |f32 s16 s24 s32 same
cxdecode --raw |f32le s16le s24le s32le
cxdecode --pipeline |auto off on
cxdecode --level |
cxdecode --jobs |
cxdecode --max-o|--max-offset
cxdecode --max-offset |
cxdecode --skip|--skip-existing
cxdecode |folder movie.pcm side1.wav side2.FLAC take.aiff
cxdecode --force |folder movie.pcm side1.wav side2.FLAC take.aiff
cxdecode -o |folder movie.pcm side1.wav side2.FLAC take.aiff
cxdecode --calibrate |folder movie.pcm side1.wav side2.FLAC take.aiff
cxdecode --plot |folder plot.svg
cxdecode --trace |folder trace.csv
cxdecode --log |folder trace.csv
cxdecode --settings |folder movie.pcm notes.txt plot.svg side1.wav side2.FLAC take.aiff trace.csv
cxdecode -O |folder
cxdecode --output-dir |folder
cxencode --demo|--demo-clean --demo-signal
cxencode --mode |cx15 cx20
cxencode --sample-format |f32 s16 s24 s32 same
cxencode |folder movie.pcm side1.wav side2.FLAC take.aiff
CASES
exit $failed
