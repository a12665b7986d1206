#!/bin/sh
# Installs what is missing to build and run (not the test and Windows sets),
# builds, and runs Paginor: the window when no arguments are given, else the
# command line over the given books and folders.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" build run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)"
if [ "$#" -eq 0 ]; then
    exec "$top/build/paginor"
fi
# Without -o the EPUBs go beside their books.
exec "$top/build/paginor-cli" "$@"
