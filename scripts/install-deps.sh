#!/bin/sh
# Installs the Debian 12 packages Paginor needs, by purpose; only what is
# missing is installed, through sudo when not root.
#
# Usage: scripts/install-deps.sh [build] [run] [test] [windows]
#   build    the compiler, the libraries and their headers, Qt, GoogleTest
#   run      the fonts the renderer needs: a glyph for every script, serif,
#            sans-serif and monospace (CJK and Hangul, Arabic, Hebrew,
#            Devanagari, Thai, box drawing)
#   test     the checkers and helpers of the tests: epubcheck and its JRE,
#            mutool, chromium and nodejs for Ace by DAISY (which
#            scripts/install-ace.sh installs), GNU Parallel, stress-ng
#   windows  the mingw-w64 cross compiler and Wine, for the Windows zip
# Without a set, all of them.
set -eu

usage() {
    sed -n '5,13s/^# \{0,1\}//p' "$0"
}

BUILD="
cmake g++ make pkg-config git
libgtest-dev libgmock-dev
libre2-dev libpugixml-dev libgd-dev libzip-dev libmobi-dev uuid-dev
libmupdf-dev libfreetype-dev libharfbuzz-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
libjpeg-dev zlib1g-dev libfontconfig-dev
qt6-base-dev libgl-dev
"
RUN="
fonts-dejavu-core fonts-freefont-ttf fonts-wqy-microhei fonts-lohit-deva fonts-tlwg-norasi-ttf
"
TEST="
mupdf-tools
epubcheck default-jdk-headless
xvfb xauth unzip time python3
libmobi-tools
parallel
chromium nodejs
stress-ng
"
WINDOWS="
g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev p7zip-full wine wine64 fonts-wine unicode-data
"

[ $# -eq 0 ] && set -- build run test windows
PACKAGES=""
for purpose in "$@"; do
    case $purpose in
    build) PACKAGES="$PACKAGES $BUILD" ;;
    run) PACKAGES="$PACKAGES $RUN" ;;
    test)
        PACKAGES="$PACKAGES $TEST"
        # npm comes with some builds of nodejs; Debian's own is a package of its own.
        command -v npm >/dev/null || PACKAGES="$PACKAGES npm"
        ;;
    windows) PACKAGES="$PACKAGES $WINDOWS" ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done

missing=""
for pkg in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
