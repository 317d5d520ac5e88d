#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: fuzz/run.sh BUILD_DIR SECONDS
# Runs every fuzz target for SECONDS on a copy of the seed corpus (libFuzzer
# adds to its corpus folder). Fails on the first crash; its input is kept in
# BUILD_DIR/fuzz-artifacts.
set -euo pipefail
build_dir="$1"
seconds="$2"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d /tmp/ostrel-fuzz.XXXXXX)"
trap 'rm -rf "$work"' EXIT

status=0
for target in wav_fuzz job_fuzz sndfile_job_fuzz stdin_fuzz raw_fuzz pair_fuzz stretch_fuzz \
    capture_db_fuzz capture_json_fuzz; do
  exe="$build_dir/fuzz/$target"
  corpus="$work/$target-corpus"
  artifacts="$work/$target-artifacts"
  mkdir -p "$corpus" "$artifacts"
  case "$target" in
    # Capture metadata, made by a generator rather than checked in.
    capture_db_fuzz) "$build_dir/fuzz/make_capture_seeds" db "$corpus" ;;
    capture_json_fuzz) "$build_dir/fuzz/make_capture_seeds" json "$corpus" ;;
    *) cp "$here"/corpus/* "$corpus"/ ;;
  esac
  # Seeds of a target's own input form, where it has one.
  if [ -d "$here/corpus-$target" ]; then
    cp "$here/corpus-$target"/* "$corpus"/
  fi
  echo "-- $target for ${seconds} s"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log"
    mkdir -p "$build_dir/fuzz-artifacts"
    cp -f "$artifacts"/* "$build_dir/fuzz-artifacts/" 2>/dev/null || true
    echo "FAIL: $target (inputs in $build_dir/fuzz-artifacts)"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' "$work/$target.log" || true
    echo "ok: $target"
  fi
done
exit $status
