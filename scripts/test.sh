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

# Windows: the portable zip cross-built with mingw-w64 (scripts/build-windows.sh),
# then its test set under Wine against the Linux build's EPUBs.
if ls third_party/libmobi_*.orig.tar.* third_party/gumbo-parser_*.orig.tar.* >/dev/null 2>&1; then
    scripts/build-windows.sh build-windows
    version=$(sed -n 's/^project(Paginor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    bash scripts/windows/test-wine.sh "dist/paginor-$version-windows-x64.zip" build tests/data/corpus build-windows/wine-tests
else
    echo "Windows build and Wine tests skipped: third_party/ lacks Debian's libmobi and gumbo tarballs (third_party/README.md)"
fi
