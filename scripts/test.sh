#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a normal
# build and once with AddressSanitizer and UndefinedBehaviorSanitizer; then
# the engine tests (workers side by side) under ThreadSanitizer, and the
# Windows zip's tests under Wine.
#
# Usage: scripts/test.sh [--repeat N] [--busy]
#        scripts/test.sh --quick [NAME]
#   --repeat N  run the whole suite N times in a row (also PAGINOR_TEST_REPEAT=N);
#               the first failing pass ends the run
#   --busy      keep every core loaded (stress-ng --cpu) while the tests run,
#               as on a shared machine; no test may depend on timing
#   --quick     for everyday work: the release build only, and the tests of the
#               suite NAME (base, html, epub, engine, pipeline, tools, cli, logic,
#               app), else those whose names match NAME (ctest -R), or all
set -eu
cd "$(dirname "$0")/.."

usage() {
    sed -n '7,15s/^# \{0,1\}//p' "$0"
}

repeat=${PAGINOR_TEST_REPEAT:-1}
busy=no
quick=no
suite=""
while [ $# -gt 0 ]; do
    case $1 in
    --quick)
        quick=yes
        shift
        if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
            suite=$1
            shift
        fi
        ;;
    --repeat) [ $# -ge 2 ] || { usage >&2; exit 2; }; repeat=$2; shift 2 ;;
    --repeat=*) repeat=${1#--repeat=}; shift ;;
    --busy) busy=yes; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
case $repeat in
'' | *[!0-9]* | 0) echo "test.sh: --repeat takes a whole number from 1 on, not '$repeat'" >&2; exit 2 ;;
esac

jobs=$(nproc)
if [ "$quick" = yes ]; then
    scripts/install-deps.sh build run test
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$jobs"
    cd build
    if [ -n "$suite" ]; then
        if ctest --print-labels | sed -n 's/^  //p' | grep -qx "$suite"; then
            exec env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" -L "^$suite\$"
        fi
        exec env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" -R "$suite"
    fi
    exec env QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
fi

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAGINOR_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# Only the engine tests: a few minutes, beside the whole suite's quarter hour.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DPAGINOR_THREAD_SANITIZER=ON -DPAGINOR_BUILD_APP=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target engine_tests

# Windows: the portable zip cross-built with mingw-w64 (scripts/build-windows.sh),
# then its test set under Wine against the Linux build's EPUBs. Never
# skipped: without the zip the run fails.
if ! scripts/build-windows.sh build-windows; then
    echo "test.sh: the Windows zip could not be built (see above), so its tests under Wine cannot run" >&2
    exit 1
fi
version=$(sed -n 's/^project(Paginor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

load=""
if [ "$busy" = yes ]; then
    stress-ng --cpu "$jobs" --quiet &
    load=$!
    trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
    trap 'exit 130' INT TERM HUP
    echo "test.sh: stress-ng keeps $jobs cores busy (pid $load)"
fi

started=$(date +%s)
pass=1
while [ "$pass" -le "$repeat" ]; do
    passStarted=$(date +%s)
    [ "$repeat" -gt 1 ] && echo "test.sh: pass $pass of $repeat"
    (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
    (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$jobs")
    TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_tests
    bash scripts/windows/test-wine.sh "dist/paginor-$version-windows-x64.zip" build tests/data/corpus \
        build-windows/wine-tests build-windows/paginor-window-driver.exe
    [ "$repeat" -gt 1 ] && echo "test.sh: pass $pass of $repeat passed in $(($(date +%s) - passStarted)) s"
    pass=$((pass + 1))
done
[ "$repeat" -gt 1 ] && echo "test.sh: $repeat passes in a row passed in $(($(date +%s) - started)) s"
exit 0
