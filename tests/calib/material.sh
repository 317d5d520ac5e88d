#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Test programmes for the calibration, made by espeak-ng and sox rather than
# by the code under test, and the second playback chain a reference goes
# through. Every choice comes from SEED and sox runs in its repeatable mode
# (-R), so a run is reproducible to the sample.
#
#   material.sh programme KIND RATE SECONDS SEED OUT.wav
#       KIND: speech   espeak-ng reading prose, with its pauses
#             voices   several espeak-ng voices taking turns, each at its own
#                      pitch, speed, level and place between the speakers
#             pluck    plucked chords at changing levels, with silences
#             noise    noise bursts, brown-noise crescendos and fades
#             swell    sustained chords in crescendos and fades
#             slow     a steady arpeggio whose level wanders slowly
#             fast     a steady arpeggio whose level jumps every half second
#       Writes a stereo 32-bit float WAV at RATE, peaks at -6 dBFS.
#   material.sh chain IN.wav SHIFT_S GAIN_DB SPEED RATE OUT.wav
#       The reference: IN starting SHIFT_S later (earlier when negative),
#       scaled by GAIN_DB, played SPEED times as fast, through a 30 Hz
#       high-pass and a 15 kHz low-pass (low-pass only when RATE allows), white
#       noise at -70 dBFS added, resampled to RATE, 16-bit with dither.
#       Optional, from the environment:
#         MASTER   sox effects the master went through first ("compand ...",
#                  "bass 3 treble -2")
#         LAYOUT   mono (both channels the same), mono1 (one channel), invert
#                  (right channel inverted), swap (channels swapped)
#         LOSSY    Ogg Vorbis quality (-1..10) the reference was coded at
set -euo pipefail

for tool in sox espeak-ng; do
  if ! command -v "$tool" >/dev/null; then
    echo "material.sh: $tool not found (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# A small linear congruential generator: the same numbers on every machine.
rng=1
seed() { rng=$(( ($1 * 2654435761 + 12345) % 2147483648 )); }
# Sets the variable named $1 to an integer in [$2, $3].
pick() {
  rng=$(( (rng * 1103515245 + 12345) % 2147483648 ))
  printf -v "$1" '%d' $(( $2 + (rng >> 8) % ($3 - $2 + 1) ))
}
# Sets $1 to a time in seconds, [$2, $3] milliseconds.
pickms() {
  local n
  pick n "$2" "$3"
  seconds_of "$1" "$n"
}
# Sets $1 to the decimal seconds of $2 milliseconds (not negative).
seconds_of() { printf -v "$1" '%d.%03d' $(($2 / 1000)) $(($2 % 1000)); }

notes=(C2 D2 E2 F2 G2 A2 B2 C3 D3 E3 F3 G3 A3 B3 C4 D4 E4 F4 G4 A4 C5 E5 G5)
chord() { # four notes of a chord on a random root, into the variables n1..n4
  local r
  pick r 0 $(( ${#notes[@]} - 9 ))
  n1=${notes[r]} n2=${notes[r + 2]} n3=${notes[r + 4]} n4=${notes[r + 7]}
}

work=""
cleanup() { [ -n "$work" ] && rm -rf "$work"; }
trap cleanup EXIT

segment_count=0
# Appends a stereo segment made by sox from "$@" (the effects after -n).
segment() {
  local name
  printf -v name '%s/seg%05d.wav' "$work" "$segment_count"
  segment_count=$((segment_count + 1))
  sox -R -q -n -r "$rate" -c 4 -t sox - "$@" | sox -R -q - -b 32 -e float "$name" remix 1,3 2,4
}
# Appends Length seconds of File from Start on, through the effects after.
cut() { # file start length effects...
  local name file=$1 start=$2 length=$3
  shift 3
  printf -v name '%s/seg%05d.wav' "$work" "$segment_count"
  segment_count=$((segment_count + 1))
  sox -R -q "$file" -b 32 -e float "$name" trim "$start" "$length" "$@"
}
silence() { # seconds
  local name
  printf -v name '%s/seg%05d.wav' "$work" "$segment_count"
  segment_count=$((segment_count + 1))
  sox -R -q -n -r "$rate" -c 2 -b 32 -e float "$name" trim 0 "$1"
}
# Four plucked notes of a chord, one after another, over Length milliseconds.
arpeggio() { # length_ms gain_db
  local length d1 d2 d3
  seconds_of length "$1"
  seconds_of d1 $(($1 / 4))
  seconds_of d2 $(($1 / 2))
  seconds_of d3 $(($1 * 3 / 4))
  chord
  segment synth "$length" pluck "$n1" pluck "$n2" pluck "$n3" pluck "$n4" \
    delay 0 "$d1" "$d2" "$d3" gain -9 gain "$2"
}

programme() {
  local kind=$1 seconds=$2 total=0 len gain gap
  case "$kind" in
    speech)
      local text="$work/text.txt"
      cat >"$text" <<'TEXT'
The collection holds some four thousand discs, most of them pressed in the early
eighties, when a few labels tried a companding noise reduction on vinyl. Many
sleeves carry no mark at all. Each side is cleaned, played once at the right
speed, and captured without any processing. Levels are noted by hand. Later,
the capture is compared with a digital issue of the same recording, where one
exists, so that the decoder can be set the way the disc was cut. Quiet
passages matter most: a fade, a pause between movements, the breath before a
phrase. Loud passages tell us little. The archive keeps the raw capture, the
decoded copy and a short note of the settings, so that anyone can repeat the
work years from now, with better tools or better ears.
TEXT
      local voice
      pick voice 0 2
      voice=$(printf 'en-us\nen-gb\nen-gb-scotland' | sed -n "$((voice + 1))p")
      espeak-ng -v "$voice" -s 150 -f "$text" -w "$work/speech.wav"
      # Read again until the programme is long enough.
      local reads=() i
      for i in $(seq 1 $(( seconds / 40 + 1 ))); do reads+=("$work/speech.wav"); done
      sox -R -q "${reads[@]}" -r "$rate" -b 32 -e float "$work/seg00000.wav" remix 1 1 rate -v "$rate" \
        gain -n -6 trim 0 "$seconds"
      segment_count=1
      ;;
    voices)
      local sentences=() line n=0 voice pitch speed gain pan v
      local variants=(m1 m3 m7 f1 f2 f4 klatt)
      local langs=(en-us en-gb en-gb-scotland en-gb-x-rp)
      mapfile -t sentences <<'TEXT'
Where did you put the box of records from the attic?
On the shelf by the window, next to the old turntable.
The sleeves are torn, but the discs look clean enough to play.
Some of them were pressed with that noise reduction system.
Then we need the right setting, or the quiet parts will pump.
I have the digital issue of two of them, so we can compare.
Play the first side once, and keep the levels as they are.
Listen to the fade at the end: that is where a wrong level shows.
TEXT
      while [ "$total" -lt "$seconds" ]; do
        line=${sentences[n % ${#sentences[@]}]}
        n=$((n + 1))
        pick v 0 $(( ${#variants[@]} - 1 ))
        pick voice 0 $(( ${#langs[@]} - 1 ))
        pick pitch 25 75
        pick speed 130 185
        pick gain -14 0
        pick pan 2 8
        espeak-ng -v "${langs[voice]}+${variants[v]}" -p "$pitch" -s "$speed" -w "$work/line.wav" "$line"
        local name
        printf -v name '%s/seg%05d.wav' "$work" "$segment_count"
        segment_count=$((segment_count + 1))
        sox -R -q "$work/line.wav" -r "$rate" -b 32 -e float "$name" gain -6 rate -v "$rate" \
          remix "1v0.$pan" "1v0.$((10 - pan))" gain "$gain"
        len=$(soxi -D "$name")
        total=$((total + ${len%.*} + 1))
        pickms gap 200 900
        silence "$gap"
      done
      ;;
    pluck)
      while [ "$total" -lt "$seconds" ]; do
        pick len 2 4
        pick gain -36 -3
        arpeggio $((len * 1000)) "$gain"
        pick gap 0 9
        if [ "$gap" -lt 4 ]; then
          pickms gap 300 1500
          silence "$gap"
        fi
        total=$((total + len + 1))
      done
      ;;
    noise)
      # Bursts are cut from long beds at changing offsets: in repeatable mode
      # each sox run would start the same noise again.
      local colour kinds=(whitenoise pinknoise brownnoise) c at
      for c in 0 1 2; do
        sox -R -q -n -r "$rate" -c 2 -b 32 -e float "$work/bed$c.wav" synth "$seconds" \
          "${kinds[c]}" vol 0.5
      done
      while [ "$total" -lt "$seconds" ]; do
        pick len 0 3
        pick gain -40 -6
        pick colour 0 2
        pick at 0 $((seconds - 6))
        if [ "$len" -eq 0 ]; then # a crescendo of brown noise, then a fade
          cut "$work/bed2.wav" "$at" 5 fade q 4 5 1 gain -n "$gain"
          total=$((total + 5))
        else
          local burst
          pickms burst 100 600
          cut "$work/bed$colour.wav" "$at" "$burst" fade t 0.005 "$burst" 0.05 gain -n "$gain"
          pickms gap 200 1200
          silence "$gap"
          total=$((total + 1))
        fi
      done
      ;;
    swell)
      while [ "$total" -lt "$seconds" ]; do
        pick len 5 9
        pick gain -20 -3
        chord
        local rise fall
        seconds_of rise $((len * 600))
        seconds_of fall $((len * 350))
        segment synth "$len" triangle "$n1" sine "$n2" triangle "$n3" sine "$n4" gain -15 \
          tremolo 5 20 fade t "$rise" "$len" "$fall" gain "$gain"
        total=$((total + len))
      done
      ;;
    slow | fast)
      while [ "$total" -lt "$seconds" ]; do
        if [ "$kind" = fast ]; then
          # Eight half seconds, each at its own level.
          local k
          for k in 1 2 3 4; do
            pick gain -40 -4
            arpeggio 500 "$gain"
            pick gain -40 -4
            arpeggio 500 "$gain"
          done
          total=$((total + 4))
        else
          arpeggio 2000 -6
          total=$((total + 2))
        fi
      done
      ;;
    *)
      echo "material.sh: unknown kind $kind" >&2
      exit 2
      ;;
  esac
  local parts=()
  mapfile -t parts < <(ls "$work"/seg*.wav)
  if [ "$kind" = slow ]; then
    # Two slow tremolos: the level wanders over about 30 dB in tens of seconds.
    local s1 s2
    pickms s1 30 60
    pickms s2 90 150
    sox -R -q "${parts[@]}" -b 32 -e float "$out" tremolo "$s1" 90 tremolo "$s2" 60 \
      trim 0 "$seconds" gain -n -6
  else
    sox -R -q "${parts[@]}" -b 32 -e float "$out" trim 0 "$seconds" gain -n -6
  fi
}

chain() {
  local in=$1 shift_s=$2 gain_db=$3 speed=$4 out_rate=$5
  local in_rate frames seconds lowpass=()
  in_rate=$(soxi -r "$in")
  seconds=$(soxi -D "$in")
  local head=()
  if awk "BEGIN{exit !($shift_s >= 0)}"; then
    head=(pad "$shift_s")
  else
    head=(trim "$(awk "BEGIN{print -($shift_s)}")")
  fi
  if [ "$out_rate" -gt 30000 ]; then lowpass=(lowpass 15000); fi
  local master=()
  read -r -a master <<<"${MASTER:-}"
  if [ "${#master[@]}" -gt 0 ]; then
    sox -R -q "$in" -b 32 -e float "$work/master.wav" "${master[@]}"
    in="$work/master.wav"
  fi
  sox -R -q "$in" -b 32 -e float "$work/played.wav" "${head[@]}" gain "$gain_db" \
    speed "$speed" rate -v "$in_rate" highpass 30 "${lowpass[@]}" rate -v "$out_rate"
  seconds=$(soxi -D "$work/played.wav")
  # Noise at -70 dBFS RMS: sox's white noise sits at -8.4 dBFS RMS.
  sox -R -q -n -r "$out_rate" -c 2 -b 32 -e float "$work/noise.wav" synth "$seconds" whitenoise \
    vol "$(awk 'BEGIN{print 10^((-70+8.39)/20)}')"
  local final=$out layout=()
  case "${LAYOUT:-}" in
    "") ;;
    mono) layout=(remix 1v0.5,2v0.5 1v0.5,2v0.5) ;;
    mono1) layout=(remix 1v0.5,2v0.5) ;;
    invert) layout=(remix 1 2v-1) ;;
    swap) layout=(remix 2 1) ;;
    *) echo "material.sh: unknown LAYOUT $LAYOUT" >&2; exit 2 ;;
  esac
  if [ -n "${LOSSY:-}" ]; then final="$work/lossy.wav"; fi
  # A mono reference holds one noise in both channels, or one channel.
  if [ "${#layout[@]}" -gt 0 ]; then
    sox -R -q "$work/played.wav" -b 32 -e float "$work/laid.wav" "${layout[@]}"
    mv "$work/laid.wav" "$work/played.wav"
    case "$LAYOUT" in
      mono) sox -R -q "$work/noise.wav" "$work/noise1.wav" remix 1 1 ;;
      mono1) sox -R -q "$work/noise.wav" "$work/noise1.wav" remix 1 ;;
    esac
    if [ -f "$work/noise1.wav" ]; then mv "$work/noise1.wav" "$work/noise.wav"; fi
  fi
  sox -R -q -m -v 1 "$work/played.wav" -v 1 "$work/noise.wav" -b 16 "$final" dither -s
  if [ -n "${LOSSY:-}" ]; then
    sox -R -q "$final" -C "$LOSSY" "$work/lossy.ogg"
    sox -R -q "$work/lossy.ogg" -b 16 "$out"
  fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/material.XXXXXX")
case "${1:-}" in
  programme)
    [ $# -eq 6 ] || { echo "usage: material.sh programme KIND RATE SECONDS SEED OUT.wav" >&2; exit 2; }
    rate=$3
    out=$6
    seed "$5"
    programme "$2" "$4"
    ;;
  chain)
    [ $# -eq 7 ] || { echo "usage: material.sh chain IN.wav SHIFT_S GAIN_DB SPEED RATE OUT.wav" >&2; exit 2; }
    out=$7
    chain "$2" "$3" "$4" "$5" "$6"
    ;;
  *)
    echo "usage: material.sh programme|chain ..." >&2
    exit 2
    ;;
esac
