#!/usr/bin/env bash
# Speed and peak memory of cxdecode on one core, against a plain copy.
#
#   bash bench/decode/cxdecode_bench.sh [BUILD_DIR] [RUNS]
#
# Makes 1-minute and 10-minute 48 kHz 16-bit stereo files of music-like test
# signal (benchsignal.cpp), decodes each RUNS times (default 5) with --jobs 1,
# and copies the 10-minute file as often with `cat in > out`. For each it
# keeps the fastest run by wall time and by CPU time (user + system; on a busy
# machine the wall time includes waiting for a core), and reports the speed
# as a multiple of real time, the ratio to the copy, and the peak resident
# memory.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/release}"
runs="${2:-5}"
if [ ! -x "$build/cli/cxdecode" ] || [ ! -x "$build/bench/decode/runstat" ] \
  || [ ! -x "$build/bench/decode/benchsignal" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target cxdecode runstat benchsignal
fi
cxdecode="$(realpath "$build/cli/cxdecode")"
runstat="$(realpath "$build/bench/decode/runstat")"
benchsignal="$(realpath "$build/bench/decode/benchsignal")"

work="$(mktemp -d "${TMPDIR:-/tmp}/cxdecode-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# measure CMD...: prints "best_wall_ms best_cpu_ms peak_kb" over $runs runs.
measure() {
  local wall="" cpu="" rss=0 line w c r
  for _ in $(seq "$runs"); do
    line="$("$runstat" "$@" 2>&1 >/dev/null | tail -n 1)"
    case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
    read -r w c r < <(sed -E 's/.*wall_ms=([0-9.]+) cpu_ms=([0-9.]+) maxrss_kb=([0-9]+).*/\1 \2 \3/' <<<"$line")
    wall="$(awk -v a="$w" -v b="$wall" 'BEGIN { print (b == "" || a < b) ? a : b }')"
    cpu="$(awk -v a="$c" -v b="$cpu" 'BEGIN { print (b == "" || a < b) ? a : b }')"
    [ "$r" -gt "$rss" ] && rss="$r"
  done
  echo "$wall $cpu $rss"
}

"$benchsignal" "$work/in1.wav" 60
"$benchsignal" "$work/in10.wav" 600
cat "$work/in1.wav" "$work/in10.wav" >/dev/null # into the page cache

read -r d1w d1c d1r < <(measure "$cxdecode" --jobs 1 --quiet --force -o "$work/out1.wav" "$work/in1.wav")
read -r d10w d10c d10r < <(measure "$cxdecode" --jobs 1 --quiet --force -o "$work/out10.wav" "$work/in10.wav")
read -r c10w c10c c10r < <(measure sh -c 'cat "$1" >"$2"' sh "$work/in10.wav" "$work/copy10.wav")

echo "cxdecode --jobs 1 on 48 kHz 16-bit stereo, best of $runs runs"
echo "($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(uname -m))"
awk -v d1w="$d1w" -v d1c="$d1c" -v d1r="$d1r" -v d10w="$d10w" -v d10c="$d10c" -v d10r="$d10r" \
  -v c10w="$c10w" -v c10c="$c10c" 'BEGIN {
  printf "%-22s %9s %9s %12s %12s %10s\n", "", "wall ms", "CPU ms", "x real (wall)", "x real (CPU)", "peak kB"
  printf "%-22s %9.1f %9.1f %12.0f %12.0f %10d\n", "cxdecode, 1 min", d1w, d1c, 60000 / d1w, 60000 / d1c, d1r
  printf "%-22s %9.1f %9.1f %12.0f %12.0f %10d\n", "cxdecode, 10 min", d10w, d10c, 600000 / d10w, 600000 / d10c, d10r
  printf "%-22s %9.1f %9.1f %12.0f %12.0f\n", "cat in > out, 10 min", c10w, c10c, 600000 / c10w, 600000 / c10c
  printf "cxdecode takes %.1f x the time of the copy (wall), %.1f x (CPU)\n", d10w / c10w, d10c / c10c
}'
