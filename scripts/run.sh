#!/usr/bin/env bash
# Installs what is missing, builds the optimised decoder, and runs it.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release

# Until the window exists, the expander benchmark is what there is to run.
exec build/release/bench/cx/cx_bench --benchmark_min_time=0.2 "$@"
