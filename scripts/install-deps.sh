#!/bin/sh
# Installs the Debian 12 packages Paginor needs to build, run and test.
# Only what is missing is installed; runs apt through sudo when not root.
# chromium and nodejs run Ace by DAISY, which scripts/install-ace.sh installs.
# The fonts give the renderer a glyph for every script, serif, sans-serif and
# monospace: CJK and Hangul, Arabic, Hebrew, Devanagari, Thai, box drawing.
set -eu

PACKAGES="
cmake g++ make pkg-config git
libgtest-dev libgmock-dev
libre2-dev libpugixml-dev libgd-dev libzip-dev libmobi-dev uuid-dev
libmupdf-dev libfreetype-dev libharfbuzz-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
libjpeg-dev zlib1g-dev libfontconfig-dev
fonts-dejavu-core fonts-freefont-ttf fonts-wqy-microhei fonts-lohit-deva fonts-tlwg-norasi-ttf
qt6-base-dev libgl-dev
mupdf-tools
epubcheck default-jdk-headless
xvfb xauth unzip time python3
libmobi-tools
parallel
chromium nodejs
g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev p7zip-full wine wine64 fonts-wine unicode-data
stress-ng
"
# npm comes with some builds of nodejs; Debian's own is a package of its own.
command -v npm >/dev/null || PACKAGES="$PACKAGES npm"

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
