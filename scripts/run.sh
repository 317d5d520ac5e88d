#!/usr/bin/env bash
# Installs what is missing, builds the optimised decoder, and runs it:
#   bash scripts/run.sh                  the decoder window (needs a desktop)
#   bash scripts/run.sh [OPTIONS] FILE...  cxdecode on the files (see --help)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target ostrel-cx-decoder cxdecode

if [ $# -gt 0 ]; then
  exec build/release/cli/cxdecode "$@"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
The decoder window needs a graphical desktop (no DISPLAY or WAYLAND_DISPLAY is set).
Start this script from a desktop session, or decode from the command line:
    bash scripts/run.sh INPUT.wav        # writes INPUT_dec.wav
    bash scripts/run.sh --help
MSG
  exit 1
fi

exec build/release/app/ostrel-cx-decoder
