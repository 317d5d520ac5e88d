#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of ours says its licence in its first lines.
#   scripts/spdx-heads.sh          lists the files without the line, exit 1 if any
#   scripts/spdx-heads.sh --add    adds the line where it is missing
# Data (audio, images), the licence text itself and files made by tools are
# not sources: they are left out, and so is README.md, whose first lines are
# the two commands a newcomer runs (its licence is the project's, said in it).
set -euo pipefail
cd "$(dirname "$0")/.."

tag='SPDX-License-Identifier: GPL-3.0-or-later'
add=0
[[ "${1:-}" == --add ]] && add=1

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||')
fi

# The comment that carries the line in a file of this name; empty: no source.
comment_for() {
  case "$1" in
    LICENSE | README.md | *.wav | *.flac | *.aiff | *.w64 | *.rf64 | *.pair | *.png | *.xpm | *.jpg) ;;
    fuzz/corpus/* | tests/*/data/*) ;;
    *.cpp | *.h | *.h.in) echo '// %s' ;;
    *.md | *.ui | *.qrc | *.svg | *.xml | *.xml.in | *.htm | *.html) echo '<!-- %s -->' ;;
    *.h2m) echo '%s' ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.bash | *.py | *.desktop | *.in | .gitignore | .clang-format \
      | .ci/* | completion/*) echo '# %s' ;;
  esac
}

missing=0
for f in "${files[@]}"; do
  [[ -f "$f" ]] || continue
  form="$(comment_for "$f")"
  [[ -n "$form" ]] || continue
  head -n 3 "$f" | grep -q "$tag" && continue
  if ((add == 0)); then
    echo "$f"
    missing=1
    continue
  fi
  # shellcheck disable=SC2059
  line="$(printf "$form" "$tag")"
  first="$(head -n 1 "$f")"
  # After a #! line or an XML declaration, which must come first.
  if [[ "$first" == '#!'* || "$first" == '<?xml'* ]]; then
    { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$f"; } >"$f.spdx"
  else
    { printf '%s\n' "$line"; cat "$f"; } >"$f.spdx"
  fi
  chmod --reference="$f" "$f.spdx"
  mv "$f.spdx" "$f"
done
if ((missing)); then
  echo "these files lack '$tag' in their first 3 lines (scripts/spdx-heads.sh --add adds it)" >&2
  exit 1
fi
