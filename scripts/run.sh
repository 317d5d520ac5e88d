#!/usr/bin/env bash
# Installs what is missing, builds the optimised decoder, and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j2 --target ostrel-cx-decoder cxdecode

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
The decoder window needs a graphical desktop (no DISPLAY or WAYLAND_DISPLAY is set).
Start this script from a desktop session, or decode from the command line:
    build/release/cli/cxdecode INPUT.wav          # writes INPUT_dec.wav
MSG
  exit 1
fi

exec build/release/app/ostrel-cx-decoder
