#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-file decode speed and peak memory, side by side on the same input.
#
#   bash bench/decode/cxdecode_bench.sh [BUILD_DIR] [RUNS]
#
# Makes a 10-minute 48 kHz 16-bit stereo file of music-like test signal
# (benchsignal.cpp), a second copy of it, and a file of 1 s of that signal
# followed by 599 s of digital silence. Then runs every case below once per
# round, RUNS rounds (default 7) in turn, so that a busy spell of the machine
# spreads over all cases, and prints the median of each:
#   cxdecode --jobs 1 on one thread (--pipeline off) on the music and on the
#     silence;
#   one file on two cores (--pipeline on: reading, expander and writing
#     overlapped; what cxdecode does by default for a single file here);
#   the same, and two files with --jobs 1 and 2, into outputs that do not
#     exist yet (removed before each run): replacing an existing output with
#     --force makes ext4 write the new file out and drop the old one's pages
#     inside rename(2), which a new output does not pay;
#   two files with --jobs 1 on one thread and pipelined, and with --jobs 2
#     (side by side, one thread each: the default) and pipelined as well;
#   cat in > out (the copy: the floor for reading and writing the file);
#   the expander alone (cx_bench's cx20/48000 rate, on noise in memory,
#     scaled to the file's 28.8 M frames): the floor for one file;
#   the window: one job from the Start press to its end in the real window
#     (window_bench), on the offscreen platform and, when xvfb-run is
#     installed, on an X server.
# Wall time is what a user waits; CPU time is user + system of the whole
# process (for the window, Qt's start-up included, its wall time is the job's
# own). Peak memory is the largest resident size seen in any round.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="${1:-build/release}"
runs="${2:-7}"
tools=(cli/cxdecode bench/decode/runstat bench/decode/benchsignal bench/app/window_bench
       bench/cx/cx_bench)
for t in "${tools[@]}"; do
  if [ ! -x "$build/$t" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j2 --target cxdecode runstat benchsignal window_bench cx_bench
    break
  fi
done
cxdecode="$(realpath "$build/cli/cxdecode")"
runstat="$(realpath "$build/bench/decode/runstat")"
benchsignal="$(realpath "$build/bench/decode/benchsignal")"
window="$(realpath "$build/bench/app/window_bench")"
cxcalc="$(realpath "$build/bench/cx/cx_bench")"

work="$(mktemp -d "${TMPDIR:-/tmp}/cxdecode-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$benchsignal" "$work/a.wav" 600
cp "$work/a.wav" "$work/b.wav"
bytes=$(stat -c %s "$work/a.wav")
{ head -c $((44 + 192000)) "$work/a.wav"; head -c $((bytes - 44 - 192000)) /dev/zero; } \
  >"$work/silence.wav"
cat "$work"/*.wav >/dev/null # into the page cache

xvfb=""
command -v xvfb-run >/dev/null && xvfb="yes"

# Case names, in table order; run_case NAME runs it once and prints
# "wall_ms cpu_ms peak_kb".
cases=("cxdecode --jobs 1" "cxdecode --jobs 1, silence" "one file on two cores"
       "one file, new output" "2 files, new, --jobs 1" "2 files, new, --jobs 2"
       "2 files, --jobs 1" "2 files, --jobs 1, pipelined" "2 files, --jobs 2"
       "2 files, --jobs 2, pipelined" "cat in > out" "expander alone"
       "window, offscreen")
[ -n "$xvfb" ] && cases+=("window, Xvfb")

stat_of() { # COMMAND... -> wall cpu peak from runstat
  local line
  line="$("$runstat" "$@" 2>&1 >/dev/null | tail -n 1)"
  case "$line" in *status=0) ;; *) echo "failed: $* ($line)" >&2; exit 1 ;; esac
  sed -E 's/.*wall_ms=([0-9.]+) cpu_ms=([0-9.]+) maxrss_kb=([0-9]+).*/\1 \2 \3/' <<<"$line"
}

window_of() { # PREFIX... -> job wall, process cpu, peak
  local out line wall
  out="$("$runstat" "$@" "$window" "$work/a.wav" "$work/w.wav" 2>"$work/window.err")" || {
    echo "failed: window ($out)" >&2; cat "$work/window.err" >&2; exit 1; }
  wall="$(sed -E 's/.*job_ms=([0-9.]+).*/\1/' <<<"$out")"
  line="$(grep 'status=' "$work/window.err" | tail -n 1)"
  read -r _ cpu peak < <(sed -E 's/.*wall_ms=([0-9.]+) cpu_ms=([0-9.]+) maxrss_kb=([0-9]+).*/\1 \2 \3/' <<<"$line")
  echo "$wall $cpu $peak"
}

run_case() {
  case "$1" in
  "cxdecode --jobs 1")
    stat_of "$cxdecode" --jobs 1 --pipeline off --quiet --force -o "$work/out.wav" "$work/a.wav" ;;
  "cxdecode --jobs 1, silence")
    stat_of "$cxdecode" --jobs 1 --pipeline off --quiet --force -o "$work/out.wav" "$work/silence.wav" ;;
  "one file on two cores")
    stat_of "$cxdecode" --jobs 1 --pipeline on --quiet --force -o "$work/out.wav" "$work/a.wav" ;;
  "one file, new output")
    rm -f "$work/out.wav"
    stat_of "$cxdecode" --jobs 1 --pipeline on --quiet -o "$work/out.wav" "$work/a.wav" ;;
  "2 files, new, --jobs 1")
    rm -f "$work/a_dec.wav" "$work/b_dec.wav"
    stat_of "$cxdecode" --jobs 1 --pipeline off --quiet "$work/a.wav" "$work/b.wav" ;;
  "2 files, new, --jobs 2")
    rm -f "$work/a_dec.wav" "$work/b_dec.wav"
    stat_of "$cxdecode" --jobs 2 --pipeline off --quiet "$work/a.wav" "$work/b.wav" ;;
  "2 files, --jobs 1")
    stat_of "$cxdecode" --jobs 1 --pipeline off --quiet --force "$work/a.wav" "$work/b.wav" ;;
  "2 files, --jobs 1, pipelined")
    stat_of "$cxdecode" --jobs 1 --pipeline on --quiet --force "$work/a.wav" "$work/b.wav" ;;
  "2 files, --jobs 2")
    stat_of "$cxdecode" --jobs 2 --pipeline off --quiet --force "$work/a.wav" "$work/b.wav" ;;
  "2 files, --jobs 2, pipelined")
    stat_of "$cxdecode" --jobs 2 --pipeline on --quiet --force "$work/a.wav" "$work/b.wav" ;;
  "cat in > out") stat_of sh -c 'cat "$1" >"$2"' sh "$work/a.wav" "$work/copy.wav" ;;
  "expander alone")
    "$cxcalc" --benchmark_filter='^Process/cx20/48000$' --benchmark_format=csv 2>/dev/null |
      awk -F, '$1 ~ /cx20\/48000"?$/ { ms = 28800000 / $7 * 1000; print ms, ms, 0 }' ;;
  "window, offscreen") QT_QPA_PLATFORM=offscreen window_of ;;
  "window, Xvfb") window_of xvfb-run -a -s "-screen 0 1024x768x24" ;;
  esac
}

results="$work/results"
: >"$results"
for round in $(seq "$runs"); do
  for c in "${cases[@]}"; do
    echo "$c|$(run_case "$c")" >>"$results"
  done
done

echo "Whole-file decodes of 10 min of 48 kHz 16-bit stereo, median of $runs alternating rounds"
echo "($(nproc) cores, load at the end $(cut -d' ' -f1-3 /proc/loadavg), $(uname -m))"
printf '%-28s %9s %9s %10s %12s %10s\n' "" "wall ms" "CPU ms" "x real" "x jobs 1" "peak kB"
for c in "${cases[@]}"; do
  awk -F'|' -v c="$c" -v runs="$runs" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == c { split($2, f, " ")
              n++; w[n] = f[1]; u[n] = f[2]; if (f[3] > peak) peak = f[3] }
    END { print c "|" median(w, n) "|" median(u, n) "|" peak }' "$results"
done >"$work/medians"
awk -F'|' '
  NF == 4 {
    files = ($1 ~ /^2 files/) ? 2 : 1
    if ($1 == "cxdecode --jobs 1") base = $2
    if ($1 == "2 files, --jobs 1") base2 = $2
    if ($1 == "2 files, new, --jobs 1") base2new = $2
    ref = ($1 ~ /new/) ? base2new : base2
    ratio = (files == 2 && $1 !~ /--jobs 1$/ && ref) ? sprintf("%.2f", ref / $2) : (files == 1 && base ? sprintf("%.2f", $2 / base) : "")
    printf "%-28s %9.0f %9.0f %10.0f %12s %10d\n", $1, $2, $3, files * 600000 / $2, ratio, $4
    next
  }
  { print }' "$work/medians"
# The goals: one file (pipelined, the default) in at most 290 ms or 1.25 times
# the expander alone, whichever is larger; two files with --jobs 2 at 1.8
# times one thread or better.
awk -F'|' '
  { wall[$1] = $2 }
  END {
    limit = 1.25 * wall["expander alone"]; if (limit < 290) limit = 290
    one = wall["one file on two cores"]; two = wall["2 files, --jobs 1"] / wall["2 files, --jobs 2"]
    twonew = wall["2 files, new, --jobs 1"] / wall["2 files, new, --jobs 2"]
    printf("goal: one file <= %.0f ms: %.0f ms, %s; 2 files --jobs 2 >= 1.80x: %.2fx, %s",
           limit, one, (one <= limit) ? "met" : "not met", two, (two >= 1.8) ? "met" : "not met")
    printf(" (new outputs: %.2fx)\n", twonew)
  }' "$work/medians"
echo "x jobs 1: wall time over that of cxdecode --jobs 1 (one thread) on one file; for the"
echo "other 2-file rows: the speed-up over 2 files with --jobs 1 on one thread (into new"
echo "outputs for the new rows, replacing the outputs with --force for the others)."
echo "x real: audio time over wall time."
