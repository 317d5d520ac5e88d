#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the optimised decoder, and runs it:
#   bash scripts/run.sh                  the decoder window; without a desktop, a demo
#                                        decode with cxencode and cxdecode
#   bash scripts/run.sh [OPTIONS] FILE...  cxdecode on the files (see --help), from
#                                        the folder it is run in
set -euo pipefail
repo="$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)"

# Built through absolute paths, without leaving the caller's folder: that is
# where cxdecode finds its file arguments.
bash "$repo/scripts/install-deps.sh"

cmake -S "$repo" -B "$repo/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build/release" -j2 --target ostrel-cx-decoder cxdecode cxencode

if [ $# -gt 0 ]; then
  exec "$repo/build/release/cli/cxdecode" "$@"
fi

cd "$repo"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop: show the job on a short demo capture instead.
  demo_dir="build/demo"
  mkdir -p "$demo_dir"
  echo "No desktop (DISPLAY and WAYLAND_DISPLAY are unset): a demo decode instead."
  echo "1. A 30 s music-like signal, CX 20 encoded at -10.0 dB with cxencode:"
  build/release/cli/cxencode --force --demo-signal 30 --demo-clean "$demo_dir/demo_clean.wav" \
    -o "$demo_dir/demo_enc.wav"
  echo "2. Decoded with cxdecode at the same settings:"
  build/release/cli/cxdecode --force --trace "$demo_dir/demo_trace.csv" "$demo_dir/demo_enc.wav"
  cat <<MSG

Files:
    $demo_dir/demo_clean.wav      the clean signal
    $demo_dir/demo_enc.wav        its CX-encoded form (the demo capture)
    $demo_dir/demo_enc_dec.wav    decoded: the clean signal again
    $demo_dir/demo_trace.csv      what the expander did, block by block
Find the level of a capture from a clean recording of the same programme:
    build/release/cli/cxdecode --calibrate $demo_dir/demo_clean.wav $demo_dir/demo_enc.wav
The decoder window needs a graphical desktop: run  bash scripts/run.sh  from a
desktop session (or over ssh -X). Decode your own files with
    bash scripts/run.sh INPUT.wav        # writes INPUT_dec.wav
    bash scripts/run.sh --help
MSG
  exit 0
fi

exec build/release/app/ostrel-cx-decoder
