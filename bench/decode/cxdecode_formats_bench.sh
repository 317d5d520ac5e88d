#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cxdecode's inputs side by side: the native WAV path, FLAC through
# libsndfile, and a raw stream through pipes, on the same 10-minute 48 kHz
# 16-bit stereo signal (benchsignal.cpp).
#
#   bash bench/decode/cxdecode_formats_bench.sh [BUILD_DIR] [RUNS]
#
# The FLAC copy is made with sox or flac, whichever is installed (neither is a
# build or CI dependency; without them the FLAC case is left out). Every case
# runs once per round, RUNS rounds (default 7) in turn, so a busy spell of the
# shared machine spreads over all cases; the medians are printed.
#   WAV in, WAV out:   cxdecode a.wav -o out.wav
#   FLAC in, WAV out:  cxdecode a.flac -o out.wav
#   raw pipe in and out: cat a.pcm | cxdecode --raw s16le --rate 48000 -o - - > out.pcm
# Wall and CPU time are those of the whole command (for the pipe: cat, the
# shell and cxdecode).
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/release}"
runs="${2:-7}"
for t in cli/cxdecode bench/decode/runstat bench/decode/benchsignal; do
  if [ ! -x "$build/$t" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target cxdecode runstat benchsignal
    break
  fi
done
cxdecode="$(realpath "$build/cli/cxdecode")"
runstat="$(realpath "$build/bench/decode/runstat")"
benchsignal="$(realpath "$build/bench/decode/benchsignal")"

work="$(mktemp -d "${TMPDIR:-/tmp}/cxdecode-formats-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$benchsignal" "$work/a.wav" 600
tail -c +45 "$work/a.wav" >"$work/a.pcm"
cases=("WAV in, WAV out" "raw pipe in, raw pipe out")
if command -v sox >/dev/null; then
  sox "$work/a.wav" "$work/a.flac"
elif command -v flac >/dev/null; then
  flac --silent -o "$work/a.flac" "$work/a.wav"
fi
[ -f "$work/a.flac" ] && cases+=("FLAC in, WAV out")
cat "$work"/a.* >/dev/null # into the page cache

stat_of() { # COMMAND... -> wall cpu peak from runstat
  local line
  line="$("$runstat" "$@" 2>&1 >/dev/null | tail -n 1)"
  case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
  sed -E 's/.*wall_ms=([0-9.]+) cpu_ms=([0-9.]+) maxrss_kb=([0-9]+).*/\1 \2 \3/' <<<"$line"
}

run_case() {
  case "$1" in
  "WAV in, WAV out") stat_of "$cxdecode" --quiet --force -o "$work/out.wav" "$work/a.wav" ;;
  "FLAC in, WAV out") stat_of "$cxdecode" --quiet --force -o "$work/out.wav" "$work/a.flac" ;;
  "raw pipe in, raw pipe out")
    stat_of sh -c 'cat "$1" | "$2" --quiet --raw s16le --rate 48000 -o - - >"$3"' sh \
      "$work/a.pcm" "$cxdecode" "$work/out.pcm" ;;
  esac
}

results="$work/results"
: >"$results"
for round in $(seq "$runs"); do
  for c in "${cases[@]}"; do
    echo "$c|$(run_case "$c")" >>"$results"
  done
done

echo "10 min of 48 kHz 16-bit stereo, median of $runs alternating rounds"
echo "($(nproc) cores, load at the end $(cut -d' ' -f1-3 /proc/loadavg), $(uname -m))"
printf '%-28s %9s %9s %10s %12s %10s\n' "" "wall ms" "CPU ms" "x real" "x WAV path" "peak kB"
for c in "${cases[@]}"; do
  awk -F'|' -v c="$c" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == c { split($2, f, " "); n++; w[n] = f[1]; u[n] = f[2]; if (f[3] > peak) peak = f[3] }
    END { print c "|" median(w, n) "|" median(u, n) "|" peak }' "$results"
done | awk -F'|' '
  {
    if ($1 == "WAV in, WAV out") base = $2
    printf "%-28s %9.0f %9.0f %10.0f %12s %10d\n", $1, $2, $3, 600000 / $2,
           base ? sprintf("%.2f", $2 / base) : "", $4
  }'
echo "x WAV path: wall time over that of WAV in, WAV out; x real: audio time over wall time."
