#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a normal
# build and once with AddressSanitizer and UndefinedBehaviorSanitizer; then
# the engine tests (workers side by side) under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAGINOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs")

# Only the engine tests: a few minutes, beside the whole suite's quarter hour.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DPAGINOR_THREAD_SANITIZER=ON -DPAGINOR_BUILD_APP=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_tests
