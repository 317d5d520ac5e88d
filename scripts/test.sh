#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test: the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets, then the
# unit tests of the optimised build (last, so their summary closes the log).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/ostrel-runtime.XXXXXX)}"
chmod 700 "$XDG_RUNTIME_DIR"
fuzz_seconds="${OSTREL_FUZZ_SECONDS:-60}"

echo "== Sanitizer build and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DOSTREL_SANITIZE=ON -DOSTREL_WERROR=ON -DOSTREL_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$(nproc)"

echo "== Fuzzing, ${fuzz_seconds} s per target"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTREL_BUILD_FUZZ=ON -DOSTREL_BUILD_GUI=OFF -DOSTREL_BUILD_BENCH=OFF \
  -DBUILD_TESTING=OFF -DOSTREL_WERROR=ON >/dev/null
cmake --build build/fuzz
bash fuzz/run.sh build/fuzz "$fuzz_seconds"

echo "== Release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON >/dev/null
cmake --build build/release
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$(nproc)"
