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
# system's sources stay as they are). libmobi and gumbo are built from
# Debian's upstream tarball, which must have the SHA-256 that Debian's source
# index gives for it; where the archive does not serve it, a copy in
# third_party/ or ../shared/debian-src/ (beside the repository) is taken.
# They are built once into ~/.cache/paginor/mingw-<hash of versions and
# recipe> (PAGINOR_CACHE moves it), so a second run skips them.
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
    apt-get $aptOptions update -qq ||
        echo "build-windows: Debian's archive did not answer; the source index and sources already here are used" >&2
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

# libmobi and gumbo: Debian's upstream tarball (the Debian patches of both
# touch only tests, tools and bindings). Its name and SHA-256 come from
# Debian's signed source index; where no index could be had, from the
# values of Debian 12's index below. It is downloaded with apt-get source,
# else copied from third_party/ or ../shared/debian-src/, and only a file
# with that SHA-256 is used.
kept_tarballs="
libmobi 0.11+dfsg-1 libmobi_0.11+dfsg.orig.tar.xz 1c5c3d780c69b0c143444ad91ca31d4eeac69d0b65e1c5f36c65b4c380236894
gumbo-parser 0.10.1+dfsg-5 gumbo-parser_0.10.1+dfsg.orig.tar.gz bc03dfa4eeb959b9b1424c11c9450493774b575331e2b24d87aff39dee8c3594
"
has_checksum() {
    [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]
}
for entry in libmobi:libmobi-dev gumbo-parser:libgumbo-dev; do
    package=${entry%%:*}
    version=$(linux_version "${entry#*:}")
    # shellcheck disable=SC2086
    record=$(apt-cache $aptOptions showsrc "$package" 2>/dev/null |
        awk -v v="$version" '/^Package:/{keep=0} /^Version:/{sub(/^[0-9]+:/, "", $2); keep=($2==v)}
                             keep && /^Checksums-Sha256:/{take=1; next} take && /^ /{print; next} {take=0}')
    tarball=$(echo "$record" | awk '$3 ~ /\.orig\.tar\./ {print $3; exit}')
    checksum=$(echo "$record" | awk '$3 ~ /\.orig\.tar\./ {print $1; exit}')
    if [ -z "$tarball" ]; then
        tarball=$(echo "$kept_tarballs" | awk -v p="$package" -v v="$version" '$1 == p && $2 == v {print $3}')
        checksum=$(echo "$kept_tarballs" | awk -v p="$package" -v v="$version" '$1 == p && $2 == v {print $4}')
    fi
    if [ -z "$tarball" ]; then
        echo "build-windows: Debian's source index does not list $package $version, so its tarball cannot be checked" >&2
        exit 1
    fi
    path="$cache/sources/$tarball"
    if ! has_checksum "$path" "$checksum"; then
        rm -f "$path"
        # shellcheck disable=SC2086
        epoch=$(apt-cache $aptOptions showsrc "$package" 2>/dev/null |
            sed -n "s/^Version: \([0-9]*:\)\{0,1\}$version\$/\1/p" | head -1)
        # shellcheck disable=SC2086
        (cd "$cache/sources" && apt-get $aptOptions source --download-only -qq "$package=$epoch$version" \
            >/dev/null 2>&1) || true
    fi
    if ! has_checksum "$path" "$checksum"; then
        rm -f "$path"
        for copy in "$root/third_party/$tarball" "$root/../shared/debian-src/$tarball"; do
            if has_checksum "$copy" "$checksum"; then
                cp "$copy" "$path"
                echo "build-windows: $tarball from $(cd "$(dirname "$copy")" && pwd)"
                break
            elif [ -f "$copy" ]; then
                echo "build-windows: $copy is not Debian's tarball (its SHA-256 differs); not used" >&2
            fi
        done
    fi
    if ! has_checksum "$path" "$checksum"; then
        echo "build-windows: cannot get $tarball (Debian's source tarball of $package $version, SHA-256 $checksum):" \
            "the archive does not serve it, and neither third_party/ nor ../shared/debian-src/ holds it" >&2
        exit 1
    fi
    versions="$versions $package=$version"
done

recipe=$(cat "$root/scripts/windows/build-deps.sh" "$root/scripts/windows/mingw-w64.cmake" \
    "$root/scripts/windows/mupdf-hooks.c" | sha256sum | cut -c1-16)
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
                tarball=$(ls "$cache/sources/${package}_${version%-*}".orig.tar.*)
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
# A build folder set up with the libraries of other versions or another
# recipe starts afresh: its cache names their files.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q -F "$prefix/lib/" "$build/CMakeCache.txt"; then
    rm -f "$build/CMakeCache.txt"
fi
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
cp "$build/core/mupdf.dll" "$stage/core/"
$host-strip "$stage/paginor.exe" "$stage/paginor-cli.exe" "$stage"/core/*.exe
# Every DLL a program needs is Windows' own or core/mupdf.dll: none of the
# compiler's run-time DLLs.
for program in "$stage/paginor.exe" "$stage/paginor-cli.exe" "$stage"/core/*.exe "$stage"/core/*.dll; do
    if $host-objdump -p "$program" | grep -i -E 'DLL Name: lib(gcc|stdc|winpthread)'; then
        echo "build-windows: ${program#"$stage"/} needs a run-time DLL of the compiler that the zip lacks" >&2
        exit 1
    fi
done
cp -r "$root/core/Template" "$stage/core/"
cp "$root/LICENSE" "$stage/licences/Paginor.txt"
cp -r "$prefix/licences/." "$stage/licences/"
cp "$root/scripts/windows/README-windows.txt" "$stage/"
mkdir -p "$root/dist"
rm -f "$root/dist/$name.zip"
# 7-Zip's Deflate at its strongest: a plain ZIP that Windows opens, and a
# few per cent smaller than zip -9 makes it.
(cd "$build" && 7z a -tzip -mm=Deflate -mx=9 -mmt="$jobs" "$root/dist/$name.zip" "$name" >/dev/null)
echo "build-windows: dist/$name.zip ($(stat -c %s "$root/dist/$name.zip") bytes)"
