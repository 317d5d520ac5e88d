#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How often cxdecode --calibrate gets a capture right, on programmes it was
# not designed on, and whether it ever answers wrongly. Captures are made by
# cxencode from programmes of tests/calib/material.sh; references go through
# a second playback chain (shift, gain, 0.03 % speed, 30 Hz high-pass, 15 kHz
# low-pass, noise at -70 dBFS, 16-bit dither) at the capture's rate or at the
# other one.
#
#   bash bench/calib/calibration_matrix.sh BUILD_DIR [WORK_DIR]
#
# Rows, chosen by ROWS (space-separated; default all):
#   base      every material kind at 44.1 and 48 kHz, both modes, levels from
#             -18 to -2 dB, the reference at either rate (144 pairs)
#   dynamics  references from compressed masters (sox compand, 1.2:1 to 4:1
#             above -20 or -30 dB) and limited ones (7 dB louder, 10:1 above
#             -3 dBFS, 0.1 ms attack)
#   eq        references through shelves and a peak at the matcher's band
#             edges and inside its bands (sox bass, treble, equalizer)
#   overlap   partial overlaps beyond 10 s: a capture that starts late in the
#             reference, other music before or around the capture, the
#             programme inside a longer reference; and one overlap too short
#   layout    a mono reference (two equal channels, or one channel), the
#             reference's right channel inverted, its channels swapped
#   lossy     references coded as Ogg Vorbis (quality 0 and 3)
# KINDS, RATES, CHAINS and MODES narrow the base rows (REPS: levels per
# kind, rate, chain and mode, default 3), HARD_KINDS the kinds of
# the other rows (default speech voices pluck, and slow for dynamics);
# SECONDS_EACH sets the
# programmes' length (default 60). Programmes are kept in WORK_DIR between
# runs; each pair's report is kept in WORK_DIR/logs.
#
# Prints one row per pair and the tally. A pair is right when cxdecode exits
# 0 with the right mode and a level within 0.2 dB, off when 0.2 to 0.5 dB
# off, WRONG when the mode is wrong or the level more than 0.5 dB off; "±
# MISS" marks an answer whose printed ± does not cover its error. A refusal
# is tallied by the reason it names: another programme, too short an overlap,
# other dynamics, unsure, no CX encoding; UNNAMED when it names none of them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
material="$here/../../tests/calib/material.sh"
build="$(cd "${1:?usage: calibration_matrix.sh BUILD_DIR [WORK_DIR]}" && pwd)"
work="${2:-$build/calibration_matrix}"
mkdir -p "$work/logs"
cxencode="$build/cli/cxencode"
cxdecode="${CXDECODE:-$build/cli/cxdecode}"

rows=(${ROWS:-base dynamics eq overlap layout lossy})
kinds=(${KINDS:-speech pluck noise swell slow fast})
rates=(${RATES:-44100 48000})
chains=(${CHAINS:-same other})
modes=(${MODES:-cx20 cx15})
seconds="${SECONDS_EACH:-60}"
reps="${REPS:-3}"
# Levels, shifts and gains go round these lists, so every kind meets many.
levels=(-17.6 -2.3 -9.7 -13.2 -5.1 -15.4 -11.1 -4.8 -2.0 -18.0 -7.9 -12.6 -3.4 -16.3 -6.8)
shifts=(3.7 -6.2 7.9 -1.4 5.3 -7.7 0.6 -3.9 2.2 -5.5 6.8)
gains=(-6.0 2.1 -3.3 0.0 -1.8 3.0 -4.6 1.2 -5.1)

declare -A tally=()
pairs=0 n=0
count() { tally[$1]=$((${tally[$1]:-0} + 1)); }

# The programme KIND at RATE, SECONDS long, from SEED, made once.
programme() { # kind rate seconds seed
  local file="$work/${1}_${2}_${3}_${4}.wav"
  [ -f "$file" ] || bash "$material" programme "$1" "$2" "$3" "$4" "$file"
  echo "$file"
}

# Joins files into OUT (all at one rate, stereo float).
join() { # out files...
  local out=$1
  shift
  sox -R -q "$@" -b 32 -e float "$out"
}

printf '%-9s %-7s %-6s %-6s %-5s %6s | %-5s %6s %5s %4s  %s\n' row kind rate ref mode level \
  got level '+-' exit verdict

# Calibrates the pair made so far (cap.wav, ref.wav) and prints its row.
judge() { # row kind rate ref_rate mode level
  local row=$1 kind=$2 rate=$3 ref_rate=$4 mode=$5 level=$6
  local out status line got_mode=- got_level=- unc=- verdict reason log
  pairs=$((pairs + 1))
  log="$work/logs/$pairs.txt"
  set +e
  out=$("$cxdecode" --calibrate "$work/ref.wav" "$work/cap.wav" 2>"$work/err.txt")
  status=$?
  set -e
  printf '%s\n' "$row $kind $rate $ref_rate $mode $level" "$out" >"$log"
  cat "$work/err.txt" >>"$log"
  line=$(grep -E '^calibrated:' <<<"$out" || true)
  if [ -n "$line" ]; then
    got_mode=$(awk '{print $3}' <<<"$line")
    got_level=$(awk '{print $5}' <<<"$line")
    unc=$(sed -n 's/.*± *\([0-9.]*\).*/\1/p' <<<"$line")
  fi
  if [ "$status" -eq 0 ]; then
    local d
    d=$(awk "BEGIN{d=$got_level-($level); print (d<0?-d:d)}")
    if [ "$got_mode" != "$mode" ] || awk "BEGIN{exit !($d > 0.5 + 1e-9)}"; then
      verdict=WRONG
    elif awk "BEGIN{exit !($d > 0.2 + 1e-9)}"; then
      verdict=off
    else
      verdict=right
    fi
    count "$row $verdict"
    count "all $verdict"
    if [ "$got_mode" != "$mode" ] || awk "BEGIN{exit !($d > ${unc:-0} + 1e-9)}"; then
      verdict="$verdict ± MISS"
      count "all ± MISS"
    fi
  else
    reason=UNNAMED
    case "$(cat "$work/err.txt")" in
      *"do not hold the same programme"*) reason="another programme" ;;
      *"overlap too little"* | *"share only"*) reason="too short an overlap" ;;
      *"dynamics differ"*) reason="other dynamics" ;;
      *"not sure"*) reason="unsure" ;;
      *"holds no CX encoding"*) reason="no CX encoding" ;;
    esac
    verdict="refused ($reason): $(head -c 110 "$work/err.txt" | tr '\n' ' ')"
    count "$row refused"
    count "all refused"
    count "reason $reason"
  fi
  printf '%-9s %-7s %-6s %-6s %-5s %6s | %-5s %6s %5s %4s  %s\n' "$row" "$kind" "$rate" \
    "$ref_rate" "$mode" "$level" "$got_mode" "$got_level" "${unc:--}" "$status" "$verdict"
}

# Encodes CAPTURE_SOURCE into cap.wav and passes REFERENCE_SOURCE through the
# chain into ref.wav (MASTER, LAYOUT and LOSSY as set), then judges the pair.
pair() { # row kind rate ref_rate mode level capture_source reference_source
  local row=$1 kind=$2 rate=$3 ref_rate=$4 mode=$5 level=$6 capture=$7 reference=$8
  local shift_s=${shifts[n % ${#shifts[@]}]} gain=${gains[n % ${#gains[@]}]}
  local speed
  speed=$([ $((n % 2)) -eq 0 ] && echo 1.0003 || echo 0.9997)
  n=$((n + 1))
  "$cxencode" --force --mode "$mode" --level "$level" -o "$work/cap.wav" "$capture" >/dev/null
  bash "$material" chain "$reference" "${SHIFT:-$shift_s}" "$gain" "$speed" "$ref_rate" \
    "$work/ref.wav"
  judge "$row" "$kind" "$rate" "$ref_rate" "$mode" "$level"
}

next_level() { level=${levels[n % ${#levels[@]}]}; }
mode_of() { [ $(($1 % 2)) -eq 0 ] && echo cx20 || echo cx15; }

for row in "${rows[@]}"; do
  case "$row" in
    base)
      for kind in "${kinds[@]}"; do
        for rate in "${rates[@]}"; do
          prog=$(programme "$kind" "$rate" "$seconds" 11)
          for chain in "${chains[@]}"; do
            ref_rate=$rate
            if [ "$chain" = other ]; then ref_rate=$((rate == 44100 ? 48000 : 44100)); fi
            for mode in "${modes[@]}"; do
              for ((rep = 0; rep < reps; rep++)); do
                next_level
                pair base "$kind" "$rate" "$ref_rate" "$mode" "$level" "$prog" "$prog"
              done
            done
          done
        done
      done
      ;;
    dynamics)
      i=0
      for kind in ${HARD_KINDS:-speech voices pluck slow}; do
        prog=$(programme "$kind" 44100 "$seconds" 12)
        for master in "6:-90,-90,-20,-20,0,-3.33" "6:-90,-90,-20,-20,0,-6.67" \
          "6:-90,-90,-20,-20,0,-10" "6:-90,-90,-20,-20,0,-15" "6:-90,-90,-30,-30,0,-10"; do
          next_level
          MASTER="compand 0.02,0.25 $master" \
            pair dynamics "$kind" 44100 48000 "$(mode_of $i)" "$level" "$prog" "$prog"
          i=$((i + 1))
        done
        next_level
        MASTER="compand 0.0001,0.08 -90,-83,-10,-3,0,-2" \
          pair dynamics "$kind" 44100 44100 "$(mode_of $i)" "$level" "$prog" "$prog"
        i=$((i + 1))
      done
      ;;
    eq)
      i=0
      for kind in ${HARD_KINDS:-speech voices pluck}; do
        prog=$(programme "$kind" 44100 "$seconds" 13)
        for master in "bass 3 treble -2" "bass 2 treble -3" "treble -3 4000" "bass 3 400" \
          "equalizer 2500 1q -4" "treble 4 2000"; do
          next_level
          MASTER="$master" pair eq "$kind" 44100 48000 "$(mode_of $i)" "$level" "$prog" "$prog"
          i=$((i + 1))
        done
      done
      ;;
    overlap)
      i=0
      for kind in ${HARD_KINDS:-speech voices pluck}; do
        prog=$(programme "$kind" 44100 90 14)
        other=$(programme fast 44100 60 29)
        late="$work/late.wav" before="$work/before.wav" side="$work/side.wav"
        track="$work/track.wav" comp="$work/compilation.wav" short="$work/short.wav"
        # The capture starts 25 s into the reference's programme.
        sox -R -q "$prog" -b 32 -e float "$late" trim 25
        # 30 s of other music before the programme on the capture.
        sox -R -q "$other" -b 32 -e float "$work/o30.wav" trim 0 30
        join "$before" "$work/o30.wav" "$prog"
        # The programme as a track inside a side: 40 s before, 20 s after.
        sox -R -q "$other" -b 32 -e float "$work/o40.wav" trim 10 40
        sox -R -q "$other" -b 32 -e float "$work/o20.wav" trim 0 20
        join "$side" "$work/o40.wav" "$prog" "$work/o20.wav"
        # The reference: the programme inside a compilation, 35 s before.
        sox -R -q "$other" -b 32 -e float "$work/o35.wav" trim 20 35
        join "$comp" "$work/o35.wav" "$prog"
        # A capture that shares only 12 s with its reference.
        sox -R -q "$prog" -b 32 -e float "$work/p12.wav" trim 40 12
        join "$short" "$work/o40.wav" "$work/p12.wav" "$work/o20.wav"
        for case in late before side compilation short; do
          next_level
          mode=$(mode_of $i)
          i=$((i + 1))
          case "$case" in
            late) SHIFT=0 pair overlap-late "$kind" 44100 48000 "$mode" "$level" "$late" "$prog" ;;
            before) pair overlap-before "$kind" 44100 44100 "$mode" "$level" "$before" "$prog" ;;
            side) pair overlap-side "$kind" 44100 48000 "$mode" "$level" "$side" "$prog" ;;
            compilation)
              pair overlap-comp "$kind" 44100 48000 "$mode" "$level" "$prog" "$comp" ;;
            short) pair overlap-short "$kind" 44100 44100 "$mode" "$level" "$short" "$prog" ;;
          esac
        done
      done
      ;;
    layout)
      i=0
      for kind in ${HARD_KINDS:-speech voices pluck}; do
        prog=$(programme "$kind" 44100 "$seconds" 15)
        for layout in mono mono1 invert swap; do
          next_level
          LAYOUT=$layout pair "layout-$layout" "$kind" 44100 48000 "$(mode_of $i)" "$level" \
            "$prog" "$prog"
          i=$((i + 1))
        done
      done
      ;;
    lossy)
      i=0
      for kind in ${HARD_KINDS:-speech voices pluck}; do
        prog=$(programme "$kind" 44100 "$seconds" 16)
        for quality in 0 3; do
          next_level
          LOSSY=$quality pair "lossy-q$quality" "$kind" 44100 44100 "$(mode_of $i)" "$level" \
            "$prog" "$prog"
          i=$((i + 1))
        done
      done
      ;;
    *)
      echo "calibration_matrix.sh: unknown row $row" >&2
      exit 2
      ;;
  esac
done

echo
printf '%d pairs: %d right, %d refused, %d 0.2-0.5 dB off, %d wrong with exit 0, %d ± missing the error\n' \
  "$pairs" "${tally[all right]:-0}" "${tally[all refused]:-0}" "${tally[all off]:-0}" \
  "${tally[all WRONG]:-0}" "${tally[all ± MISS]:-0}"
for row in "${rows[@]}"; do
  for verdict in right off WRONG refused; do
    for key in "${!tally[@]}"; do
      case "$key" in
        "$row $verdict" | "$row-"*" $verdict") printf '  %s: %d\n' "$key" "${tally[$key]}" ;;
      esac
    done
  done
done | sort
for key in "${!tally[@]}"; do
  case "$key" in reason*) printf '  refused, %s: %d\n' "${key#reason }" "${tally[$key]}" ;; esac
done | sort
