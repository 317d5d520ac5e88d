#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every option PROGRAM --help lists is described in the OPTIONS section of its
# manual page, and the page has the sections users look for.
#   man_options_test.sh PROGRAM PAGE.1 SECTION...
set -euo pipefail
program=$1 page=$2
shift 2

help=$("$program" --help)
# The page as text: roff's escaped hyphens and font changes undone.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
options_section=$(awk '/^\.SH /{on = ($0 ~ /^\.SH OPTIONS/)} on' <<<"$text")

failed=0
# An option line of --help starts with its flags: "  -o,--output TEXT", "  -h, --help".
while read -r flag; do
  if ! grep -Eq -- "(^|[^-[:alnum:]])${flag}([^-[:alnum:]]|$)" <<<"$options_section"; then
    echo "$page: $flag, listed by $program --help, is missing from OPTIONS" >&2
    failed=1
  fi
done < <(sed -n 's/^ \{1,\}\(-[-[:alnum:]]*\(, \{0,1\}-[-[:alnum:]]*\)*\).*/\1/p' <<<"$help" \
  | tr ', ' '\n\n' | grep -- '^-')

[ -n "$options_section" ] || { echo "$page: no OPTIONS section" >&2; failed=1; }
for section in "$@"; do
  grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}$" <<<"$text" \
    || { echo "$page: no $section section" >&2; failed=1; }
done
exit $failed
