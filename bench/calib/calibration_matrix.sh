#!/usr/bin/env bash
# How often cxdecode --calibrate gets a capture right, on programmes it was
# not designed on: every material kind of tests/calib/material.sh at 44.1 and
# 48 kHz, both modes, levels from -18 to -2 dB, the capture made by cxencode,
# the reference through a second playback chain (shift up to 8 s either way,
# gain -6..+3 dB, 0.03 % speed, 30 Hz high-pass, 15 kHz low-pass, noise at
# -70 dBFS, 16-bit dither), at the capture's rate or at the other one.
#
#   bash bench/calib/calibration_matrix.sh BUILD_DIR [WORK_DIR]
#
# Prints one row per pair and the tally. A pair is right when cxdecode exits
# 0 with the right mode and a level within 0.2 dB; refused when it exits 1;
# wrong when it exits 0 with the wrong mode or a level more than 0.5 dB off.
# KINDS, RATES, CHAINS and MODES (space-separated) narrow the matrix;
# SECONDS sets the programmes' length (default 60). Programmes are kept in
# WORK_DIR between runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
material="$here/../../tests/calib/material.sh"
build="$(cd "${1:?usage: calibration_matrix.sh BUILD_DIR [WORK_DIR]}" && pwd)"
work="${2:-$build/calibration_matrix}"
mkdir -p "$work"
cxencode="$build/cli/cxencode"
cxdecode="$build/cli/cxdecode"

kinds=(${KINDS:-speech pluck noise swell slow fast})
rates=(${RATES:-44100 48000})
chains=(${CHAINS:-same other})
modes=(${MODES:-cx20 cx15})
seconds="${SECONDS_EACH:-60}"
# Levels, shifts and gains go round these lists, so every kind meets many.
levels=(-17.6 -2.3 -9.7 -13.2 -5.1 -15.4 -11.1 -4.8 -2.0 -18.0 -7.9 -12.6 -3.4 -16.3 -6.8)
shifts=(3.7 -6.2 7.9 -1.4 5.3 -7.7 0.6 -3.9 2.2 -5.5 6.8)
gains=(-6.0 2.1 -3.3 0.0 -1.8 3.0 -4.6 1.2 -5.1)

right=0 refused=0 off=0 wrong=0 pairs=0 n=0
printf '%-7s %-6s %-6s %-5s %6s %6s %5s %7s | %-5s %6s %6s %4s  %s\n' kind rate ref mode level \
  shift gain speed got level '+-' exit verdict
for kind in "${kinds[@]}"; do
  for rate in "${rates[@]}"; do
    prog="$work/${kind}_${rate}.wav"
    [ -f "$prog" ] || bash "$material" programme "$kind" "$rate" "$seconds" 11 "$prog"
    for chain in "${chains[@]}"; do
      ref_rate=$rate
      if [ "$chain" = other ]; then ref_rate=$((rate == 44100 ? 48000 : 44100)); fi
      for mode in "${modes[@]}"; do
        for rep in 0 1 2; do
          level=${levels[n % ${#levels[@]}]}
          shift_s=${shifts[n % ${#shifts[@]}]}
          gain=${gains[n % ${#gains[@]}]}
          speed=$((n % 2 == 0 ? 1 : 0))
          speed=$([ "$speed" -eq 1 ] && echo 1.0003 || echo 0.9997)
          n=$((n + 1))
          cap="$work/cap.wav"
          ref="$work/ref.wav"
          "$cxencode" --force --mode "$mode" --level "$level" -o "$cap" "$prog" >/dev/null
          bash "$material" chain "$prog" "$shift_s" "$gain" "$speed" "$ref_rate" "$ref"
          set +e
          out=$("$cxdecode" --calibrate "$ref" "$cap" 2>"$work/err.txt")
          status=$?
          mkdir -p "$work/logs"
          printf '%s\n' "$kind $rate $ref_rate $mode $level $shift_s $gain $speed" "$out" \
            >"$work/logs/$n.txt"
          cat "$work/err.txt" >>"$work/logs/$n.txt"
          set -e
          line=$(grep -E '^calibrated:' <<<"$out" || true)
          got_mode=- got_level=- unc=-
          if [ -n "$line" ]; then
            got_mode=$(awk '{print $3}' <<<"$line")
            got_level=$(awk '{print $5}' <<<"$line")
            unc=$(sed -n 's/.*± *\([0-9.]*\).*/\1/p' <<<"$line")
            unc=${unc:--}
          fi
          verdict=refused
          if [ "$status" -eq 0 ]; then
            d=$(awk "BEGIN{d=$got_level-($level); print (d<0?-d:d)}")
            if [ "$got_mode" != "$mode" ] || awk "BEGIN{exit !($d > 0.5)}"; then
              verdict=WRONG
              wrong=$((wrong + 1))
            elif awk "BEGIN{exit !($d > 0.2 + 1e-9)}"; then
              verdict=off
              off=$((off + 1))
            else
              verdict=right
              right=$((right + 1))
            fi
          else
            refused=$((refused + 1))
            verdict="refused: $(head -c 90 "$work/err.txt" | tr '\n' ' ')"
          fi
          pairs=$((pairs + 1))
          printf '%-7s %-6s %-6s %-5s %6s %6s %5s %7s | %-5s %6s %6s %4s  %s\n' "$kind" "$rate" \
            "$ref_rate" "$mode" "$level" "$shift_s" "$gain" "$speed" "$got_mode" "$got_level" \
            "$unc" "$status" "$verdict"
        done
      done
    done
  done
done
echo
awk -v p="$pairs" -v r="$right" -v f="$refused" -v o="$off" -v w="$wrong" 'BEGIN{
  printf "%d pairs: %d right (%.1f %%), %d refused, %d 0.2-0.5 dB off, %d wrong with exit 0\n",
         p, r, 100*r/p, f, o, w }'
