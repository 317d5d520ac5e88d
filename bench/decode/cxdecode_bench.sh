#!/usr/bin/env bash
# Speed and peak memory of cxdecode on one core, against a plain copy.
#
#   bash bench/decode/cxdecode_bench.sh [BUILD_DIR] [RUNS]
#
# Makes 1-minute and 10-minute 48 kHz 16-bit stereo files (noise), decodes each
# RUNS times (default 5) with --jobs 1 and keeps the fastest run; copies the
# 10-minute file as often with `cat in > out`. Reports the speed as a multiple
# of real time, the ratio to the copy, and the peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/release}"
runs="${2:-5}"
if [ ! -x "$build/cli/cxdecode" ] || [ ! -x "$build/bench/decode/runstat" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target cxdecode runstat
fi
cxdecode="$(realpath "$build/cli/cxdecode")"
runstat="$(realpath "$build/bench/decode/runstat")"

work="$(mktemp -d "${TMPDIR:-/tmp}/cxdecode-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }

# make_wav FILE SECONDS: 48 kHz, 16-bit, stereo, random samples.
make_wav() {
  local data=$((48000 * 4 * $2))
  {
    printf 'RIFF'; le32 $((36 + data)); printf 'WAVEfmt '; le32 16
    le16 1; le16 2; le32 48000; le32 192000; le16 4; le16 16
    printf 'data'; le32 "$data"
    head -c "$data" /dev/urandom
  } >"$1"
}

# best_ms NAME CMD...: fastest wall time of $runs runs; the peak memory of the
# last run goes to $work/NAME.rss.
best_ms() {
  local name=$1 best="" line ms
  shift
  for _ in $(seq "$runs"); do
    line="$("$runstat" "$@" 2>&1 >/dev/null | tail -n 1)"
    case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
    ms="$(sed -E 's/.*wall_ms=([0-9.]+).*/\1/' <<<"$line")"
    sed -E 's/.*maxrss_kb=([0-9]+).*/\1/' <<<"$line" >"$work/$name.rss"
    best="$(awk -v a="$ms" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')"
  done
  echo "$best"
}

make_wav "$work/in1.wav" 60
make_wav "$work/in10.wav" 600
cat "$work/in1.wav" "$work/in10.wav" >/dev/null # into the page cache

dec1="$(best_ms dec1 "$cxdecode" --jobs 1 --quiet --force -o "$work/out1.wav" "$work/in1.wav")"
dec10="$(best_ms dec10 "$cxdecode" --jobs 1 --quiet --force -o "$work/out10.wav" "$work/in10.wav")"
copy10="$(best_ms copy10 sh -c 'cat "$1" >"$2"' sh "$work/in10.wav" "$work/copy10.wav")"

echo "cxdecode --jobs 1, 48 kHz 16-bit stereo, fastest of $runs runs ($(nproc) cores, $(uname -m))"
awk -v d1="$dec1" -v d10="$dec10" -v c10="$copy10" \
  -v r1="$(cat "$work/dec1.rss")" -v r10="$(cat "$work/dec10.rss")" 'BEGIN {
  printf "  1 min:  %8.1f ms  %7.0f x real time  peak memory %6d kB\n", d1, 60000 / d1, r1
  printf "  10 min: %8.1f ms  %7.0f x real time  peak memory %6d kB\n", d10, 600000 / d10, r10
  printf "  cat of the 10-min file: %.1f ms (%.0f x real time); cxdecode takes %.2f x the copy time\n",
         c10, 600000 / c10, d10 / c10
}'
