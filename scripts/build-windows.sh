#!/bin/sh
# Cross-builds paginor.exe (the window), paginor-cli and the four tools for
# 64-bit Windows with Debian's mingw-w64 and packs
# dist/paginor-<version>-windows-x64.zip. The window's pictures are drawn by
# the Linux window's artwork (paginor-artwork, built for this machine first).
#
#   scripts/build-windows.sh [BUILD_DIR]      (default build-windows)
#
# The libraries come from Debian's source packages of the versions the Linux
# build links (apt-get source through a private apt configuration; the
# system's sources stay as they are), libmobi and gumbo from their Debian
# tarballs kept in third_party/. They are built once into
# ~/.cache/paginor/mingw-<hash of versions and recipe> (PAGINOR_CACHE moves
# it), so a second run skips them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac
cache=${PAGINOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/paginor}
jobs=$(nproc)
host=x86_64-w64-mingw32

"$root/scripts/install-deps.sh"

# --- Debian's sources, through a private apt configuration ---------------
apt="$cache/apt"
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$cache/sources"
cat >"$apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
aptOptions="-o Dir::Etc::SourceList=$apt/sources.list -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists=$apt/lists -o Dir::Cache=$apt -o Dir::Cache::archives=$apt/archives
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
if [ -z "$(find "$apt/lists" -maxdepth 1 -name '*Sources*' -mtime -7 2>/dev/null)" ]; then
    apt-get $aptOptions update -qq
fi

# The source version of an installed Linux package, without its epoch.
linux_version() {
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null | sed 's/^[0-9]*://'
}
# Every version of a source package the index offers, newest first.
offered_versions() {
    # shellcheck disable=SC2086
    apt-cache $aptOptions showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sed 's/^[0-9]*://' |
        sort -u -r -V
}

# fetch SOURCE LINUX_PACKAGE: the .dsc and files of the version the Linux
# build links; where the archive no longer serves that one, the nearest it
# offers. Prints the version taken.
fetch_source() {
    wanted=$(linux_version "$2")
    for version in $wanted $(offered_versions "$1"); do
        if [ -f "$cache/sources/${1}_$version.dsc" ]; then
            echo "$version"
            return 0
        fi
        # shellcheck disable=SC2086
        epoch=$(apt-cache $aptOptions showsrc "$1" 2>/dev/null |
            sed -n "s/^Version: \([0-9]*:\)\{0,1\}$version\$/\1/p" | head -1)
        if (cd "$cache/sources" && apt-get $aptOptions source --download-only -qq "$1=$epoch$version" >/dev/null 2>&1); then
            echo "$version"
            return 0
        fi
    done
    echo "build-windows: cannot download any version of the source package $1" >&2
    return 1
}

packages="zlib:zlib1g-dev libpng1.6:libpng-dev libjpeg-turbo:libjpeg62-turbo-dev libzip:libzip-dev
pugixml:libpugixml-dev re2:libre2-dev libgd2:libgd-dev freetype:libfreetype-dev harfbuzz:libharfbuzz-dev
mujs:libmujs-dev openjpeg2:libopenjp2-7-dev jbig2dec:libjbig2dec0-dev mupdf:libmupdf-dev"
versions=""
for entry in $packages; do
    version=$(fetch_source "${entry%%:*}" "${entry#*:}")
    versions="$versions ${entry%%:*}=$version"
done

# libmobi and gumbo: Debian's own tarballs, checked against the checksums
# that Debian's signed source index gives for them.
for entry in libmobi:libmobi-dev gumbo-parser:libgumbo-dev; do
    package=${entry%%:*}
    version=$(linux_version "${entry#*:}")
    upstream=${version%-*}
    # shellcheck disable=SC2086
    record=$(apt-cache $aptOptions showsrc "$package" 2>/dev/null |
        awk -v v="$version" '/^Package:/{keep=0} /^Version:/{sub(/^[0-9]+:/, "", $2); keep=($2==v)}
                             keep && /^Checksums-Sha256:/{take=1; next} take && /^ /{print; next} {take=0}')
    tarball=$(echo "$record" | awk '$3 ~ /\.orig\.tar\./ {print $3; exit}')
    checksum=$(echo "$record" | awk '$3 ~ /\.orig\.tar\./ {print $1; exit}')
    if [ -z "$tarball" ] || [ ! -f "$root/third_party/$tarball" ]; then
        echo "build-windows: third_party/${tarball:-${package}_$upstream.orig.tar.*} is missing (Debian's source tarball of $package $version)" >&2
        exit 1
    fi
    if [ "$(sha256sum "$root/third_party/$tarball" | cut -d' ' -f1)" != "$checksum" ]; then
        echo "build-windows: third_party/$tarball is not Debian's tarball (its SHA-256 differs)" >&2
        exit 1
    fi
    versions="$versions $package=$version"
done

recipe=$(cat "$root/scripts/windows/build-deps.sh" "$root/scripts/windows/mingw-w64.cmake" | sha256sum | cut -c1-16)
compiler=$($host-g++-posix --version | head -1)
hash=$(printf '%s\n' $versions "$recipe" "$compiler" | sha256sum | cut -c1-16)
prefix="$cache/mingw-$hash"

if [ ! -f "$prefix/stamps/all" ]; then
    unpacked="$prefix/sources"
    mkdir -p "$unpacked"
    for entry in $versions; do
        package=${entry%%=*}
        version=${entry#*=}
        [ -d "$unpacked/$package" ] && continue
        case "$package" in
            libmobi|gumbo-parser)
                tarball=$(ls "$root/third_party/${package}_${version%-*}".orig.tar.*)
                mkdir -p "$unpacked/$package"
                tar xf "$tarball" -C "$unpacked/$package" --strip-components=1 ;;
            *)
                dpkg-source --no-check -x "$cache/sources/${package}_$version.dsc" "$unpacked/$package" >/dev/null ;;
        esac
    done
    started=$(date +%s)
    "$root/scripts/windows/build-deps.sh" "$prefix" "$unpacked" "$jobs"
    rm -rf "$unpacked" "$prefix/work"
    : >"$prefix/stamps/all"
    echo "build-windows: libraries built in $(($(date +%s) - started)) s into $prefix"
fi

# --- The window's pictures, as the Linux window draws them -------------------
hostBuild="$build/host"
cmake -S "$root" -B "$hostBuild" -DCMAKE_BUILD_TYPE=Release -DPAGINOR_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache || true)" >/dev/null
cmake --build "$hostBuild" -j"$jobs" --target paginor-artwork
QT_QPA_PLATFORM=offscreen "$hostBuild/paginor-artwork" "$build/artwork"

# --- Paginor ------------------------------------------------------------
export PAGINOR_MINGW_PREFIX="$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPAGINOR_BUILD_APP=OFF -DPAGINOR_BUILD_TESTS=OFF \
    -DPAGINOR_ARTWORK_DIR="$build/artwork" \
    -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$(command -v ccache || true)" >/dev/null
cmake --build "$build" -j"$jobs" --target paginor paginor-cli mobi2html wkhtmltopdf pdftohtml archiver7z \
    paginor-window-driver

version=$(sed -n 's/^project(Paginor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="paginor-$version-windows-x64"
stage="$build/$name"
rm -rf "$stage"
mkdir -p "$stage/core" "$stage/licences"
cp "$build/paginor.exe" "$build/paginor-cli.exe" "$stage/"
for tool in mobi2html wkhtmltopdf pdftohtml 7z; do
    cp "$build/core/$tool.exe" "$stage/core/"
done
$host-strip "$stage/paginor.exe" "$stage/paginor-cli.exe" "$stage"/core/*.exe
cp -r "$root/core/Template" "$stage/core/"
cp "$root/LICENSE" "$stage/licences/Paginor.txt"
cp -r "$prefix/licences/." "$stage/licences/"
cp "$root/scripts/windows/README-windows.txt" "$stage/"
mkdir -p "$root/dist"
rm -f "$root/dist/$name.zip"
(cd "$build" && zip -qr -X "$root/dist/$name.zip" "$name")
echo "build-windows: dist/$name.zip"
