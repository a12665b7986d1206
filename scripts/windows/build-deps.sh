#!/bin/sh
# Cross-builds, for 64-bit Windows, what paginor-cli and the four tools
# link: only the libraries themselves (no programs, tests or documentation
# of theirs), as static libraries, and MuPDF with everything it links and
# its fonts as one DLL for the two MuPDF tools (PREFIX/bin/mupdf.dll, its
# import library PREFIX/lib/libmupdf.dll.a).
#
#   build-deps.sh PREFIX SOURCES JOBS
#
# SOURCES holds one unpacked source tree a package, named by the package
# (zlib, libpng1.6, ..., mupdf, libmobi, gumbo-parser). Each library lands in
# PREFIX with a pkg-config file that names everything a static link needs;
# a library whose stamp is in PREFIX/stamps is not built again.
#
# MuPDF's fonts are not rebuilt from font packages: the font objects of the
# Linux build (libmupdf-dev's libmupdf.a) are converted to Windows objects,
# so both builds lay out with the very same font files.
set -eu

prefix=$1
sources=$2
jobs=$3
linuxMupdf=${LINUX_MUPDF_LIBRARY:-/usr/lib/libmupdf.a}

host=x86_64-w64-mingw32
CC=$host-gcc-posix
CXX=$host-g++-posix
AR=$host-ar
RANLIB=$host-ranlib
toolchain=$(cd "$(dirname "$0")" && pwd)/mingw-w64.cmake
export PAGINOR_MINGW_PREFIX="$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
optimise="-O2"

mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/stamps"
work="$prefix/work"
mkdir -p "$work"

done_already() { [ -f "$prefix/stamps/$1" ]; }
# The licence goes with the library: Debian's copyright file, else the
# project's own.
finish() {
    mkdir -p "$prefix/licences"
    for licence in debian/copyright COPYING LICENSE LICENSE.txt; do
        if [ -f "$sources/$1/$licence" ]; then
            cp "$sources/$1/$licence" "$prefix/licences/$1.txt"
            break
        fi
    done
    : > "$prefix/stamps/$1"
    rm -rf "$work/$1"
    now=$(date +%s)
    echo "built $1 ($((now - last)) s)"
    last=$now
}
last=$(date +%s)

# pc NAME VERSION CFLAGS LIBS: a pkg-config file whose Libs are complete for
# a static link.
pc() {
    cat > "$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 (static, mingw-w64)
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
EOF
}

# compile OUT.a FLAGS FILE...: compiles each C or C++ file (two at a time
# per core) in the current folder and packs them into PREFIX/lib/OUT.a.
compile() {
    archive=$1
    flags=$2
    shift 2
    objects="$work/objects-$archive"
    rm -rf "$objects"
    mkdir -p "$objects"
    printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c '
        file={}
        object="$0/$(echo "$file" | tr / _).o"
        case "$file" in
            *.c) '"$CC"' '"$optimise"' '"$flags"' -c "$file" -o "$object" ;;
            *) '"$CXX"' '"$optimise"' '"$flags"' -c "$file" -o "$object" ;;
        esac' "$objects" || return 1
    rm -f "$prefix/lib/$archive"
    $AR rcs "$prefix/lib/$archive" "$objects"/*.o
    rm -rf "$objects"
}

cmake_build() {
    name=$1
    shift
    rm -rf "$work/$name"
    cmake -S "$sources/$name" -B "$work/$name" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work/$name.configure.log"
}

if ! done_already zlib; then
    (cd "$sources/zlib" &&
        compile libz.a "" adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
            infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c &&
        cp zlib.h zconf.h "$prefix/include/")
    pc zlib 1.2.13 "" "-lz"
    finish zlib
fi

if ! done_already libpng1.6; then
    (cd "$sources/libpng1.6" &&
        cp scripts/pnglibconf.h.prebuilt pnglibconf.h &&
        compile libpng.a "-I$prefix/include" png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c \
            pngrio.c pngrtran.c pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c &&
        cp png.h pngconf.h pnglibconf.h "$prefix/include/")
    pc libpng 1.6.39 "" "-lpng -lz"
    finish libpng1.6
fi

if ! done_already libjpeg-turbo; then
    cmake_build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    cmake --build "$work/libjpeg-turbo" -j"$jobs" --target jpeg-static >/dev/null
    cp "$work/libjpeg-turbo/libjpeg.a" "$prefix/lib/"
    cp "$work/libjpeg-turbo/jconfig.h" "$sources/libjpeg-turbo/jerror.h" "$sources/libjpeg-turbo/jmorecfg.h" \
        "$sources/libjpeg-turbo/jpeglib.h" "$prefix/include/"
    pc libjpeg 2.1.5 "" "-ljpeg"
    finish libjpeg-turbo
fi

if ! done_already libzip; then
    cmake_build libzip -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    cmake --build "$work/libzip" -j"$jobs" --target zip >/dev/null
    cmake --install "$work/libzip" >/dev/null
    pc libzip 1.7.3 "" "-lzip -lz -ladvapi32"
    finish libzip
fi

if ! done_already pugixml; then
    (cd "$sources/pugixml" &&
        compile libpugixml.a "" src/pugixml.cpp &&
        cp src/pugixml.hpp src/pugiconfig.hpp "$prefix/include/")
    pc pugixml 1.13 "" "-lpugixml"
    finish pugixml
fi

if ! done_already re2; then
    # Its Unicode tables are made from Debian's unicode-data, as Debian does.
    (cd "$sources/re2" &&
        perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
        python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc &&
        python3 re2/make_unicode_groups.py >re2/unicode_groups.cc &&
        compile libre2.a "-I. -pthread -std=c++17" re2/bitstate.cc re2/compile.cc re2/dfa.cc \
            re2/filtered_re2.cc re2/mimics_pcre.cc re2/nfa.cc re2/onepass.cc re2/parse.cc re2/perl_groups.cc \
            re2/prefilter.cc re2/prefilter_tree.cc re2/prog.cc re2/re2.cc re2/regexp.cc re2/set.cc \
            re2/simplify.cc re2/stringpiece.cc re2/tostring.cc re2/unicode_casefold.cc re2/unicode_groups.cc \
            util/rune.cc util/strutil.cc &&
        mkdir -p "$prefix/include/re2" &&
        cp re2/filtered_re2.h re2/re2.h re2/set.h re2/stringpiece.h "$prefix/include/re2/")
    pc re2 20220601 "-pthread" "-lre2 -pthread"
    finish re2
fi

if ! done_already libgd2; then
    cmake_build libgd2 -DENABLE_PNG=1 -DENABLE_JPEG=1 -DENABLE_GD_FORMATS=0 -DENABLE_FREETYPE=0 \
        -DENABLE_FONTCONFIG=0 -DENABLE_TIFF=0 -DENABLE_WEBP=0 -DENABLE_XPM=0 -DENABLE_LIQ=0 -DENABLE_ICONV=0 \
        -DENABLE_HEIF=0 -DENABLE_AVIF=0 -DENABLE_RAQM=0 -DBUILD_STATIC_LIBS=1 -DCMAKE_C_FLAGS=-DNONDLL -DCMAKE_DISABLE_FIND_PACKAGE_Perl=ON \
        -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng.a" \
        -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
    cmake --build "$work/libgd2" -j"$jobs" --target gd_static >/dev/null
    find "$work/libgd2" -name 'libgd*.a' -exec cp {} "$prefix/lib/libgd.a" \;
    for header in gd.h gd_color_map.h gd_errors.h gd_io.h gdfx.h entities.h; do
        cp "$sources/libgd2/src/$header" "$prefix/include/"
    done
    cp "$work/libgd2/src/gdpp.h" "$prefix/include/" 2>/dev/null || true
    pc gdlib 2.3.3 "-DBGDWIN32 -DNONDLL" "-lgd -lpng -ljpeg -lz"
    finish libgd2
fi

if ! done_already freetype; then
    # zlib from the prefix: without it FreeType compiles in a copy of its own.
    cmake_build freetype -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
        -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
    cmake --build "$work/freetype" -j"$jobs" >/dev/null
    cmake --install "$work/freetype" >/dev/null
    pc freetype2 2.12.1 "-I\${prefix}/include/freetype2" "-lfreetype -lz"
    finish freetype
fi

if ! done_already harfbuzz; then
    (cd "$sources/harfbuzz" &&
        compile libharfbuzz.a "-DHAVE_FREETYPE=1 -I$prefix/include/freetype2 -fno-exceptions -fno-rtti" \
            src/harfbuzz.cc &&
        mkdir -p "$prefix/include/harfbuzz" &&
        for header in src/hb.h src/hb-*.h; do
            case "$header" in *-impl.h|*.hh) ;; *) cp "$header" "$prefix/include/harfbuzz/" ;; esac
        done)
    pc harfbuzz 6.0.0 "-I\${prefix}/include/harfbuzz" "-lharfbuzz -lfreetype"
    finish harfbuzz
fi

if ! done_already mujs; then
    (cd "$sources/mujs" && compile libmujs.a "" one.c && cp mujs.h "$prefix/include/")
    pc mujs 1.3.2 "" "-lmujs"
    finish mujs
fi

if ! done_already openjpeg2; then
    cmake_build openjpeg2 -DBUILD_CODEC=OFF -DBUILD_JAVA=OFF -DBUILD_DOC=OFF
    cmake --build "$work/openjpeg2" -j"$jobs" --target openjp2 >/dev/null
    cmake --install "$work/openjpeg2" >/dev/null 2>&1 || true
    find "$work/openjpeg2" -name 'libopenjp2.a' -exec cp {} "$prefix/lib/" \;
    mkdir -p "$prefix/include/openjpeg-2.5"
    cp "$sources/openjpeg2/src/lib/openjp2/openjpeg.h" "$work/openjpeg2/src/lib/openjp2/opj_config.h" \
        "$prefix/include/openjpeg-2.5/"
    pc libopenjp2 2.5.0 "-I\${prefix}/include/openjpeg-2.5 -DOPJ_STATIC" "-lopenjp2"
    finish openjpeg2
fi

if ! done_already jbig2dec; then
    (cd "$sources/jbig2dec" &&
        compile libjbig2dec.a "-DHAVE_STDINT_H=1 -Dinline=inline" jbig2.c jbig2_arith.c jbig2_arith_iaid.c jbig2_arith_int.c \
            jbig2_generic.c jbig2_halftone.c jbig2_huffman.c jbig2_hufftab.c jbig2_image.c jbig2_mmr.c \
            jbig2_page.c jbig2_refinement.c jbig2_segment.c jbig2_symbol_dict.c jbig2_text.c &&
        cp jbig2.h "$prefix/include/")
    # jbig2.h defines inline away unless it is a macro, which would turn the
    # C library's inline functions into definitions in every user.
    pc jbig2dec 0.19 "-Dinline=inline" "-ljbig2dec"
    finish jbig2dec
fi

if ! done_already gumbo-parser; then
    (cd "$sources/gumbo-parser/src" &&
        compile libgumbo.a "-std=gnu99" attribute.c char_ref.c error.c parser.c string_buffer.c string_piece.c \
            tag.c tokenizer.c utf8.c util.c vector.c &&
        cp gumbo.h tag_enum.h "$prefix/include/")
    pc gumbo 0.10.1 "" "-lgumbo"
    finish gumbo-parser
fi

if ! done_already libmobi; then
    (cd "$sources/libmobi/src" &&
        compile libmobi.a "-I$prefix/include -DUSE_ENCRYPTION -DUSE_XMLWRITER -DMOBI_INLINE=inline -DHAVE_STRDUP \
            -DPACKAGE_VERSION=\\\"0.11\\\"" \
            buffer.c compression.c debug.c encryption.c index.c memory.c meta.c opf.c parse_rawml.c randombytes.c \
            read.c sha1.c structure.c util.c write.c xmlwriter.c &&
        cp mobi.h "$prefix/include/")
    pc libmobi 0.11 "" "-lmobi -lz -ladvapi32"
    finish libmobi
fi

if ! done_already mupdf; then
    # The CMaps and the script for forms are generated sources.
    (cd "$sources/mupdf" &&
        mkdir -p source/pdf/cmaps &&
        for cmap in resources/cmaps/*; do
            [ -f "source/pdf/cmaps/${cmap##*/}.h" ] || python3 scripts/cmapdump.py >"source/pdf/cmaps/${cmap##*/}.h" "$cmap"
        done)
    # No DOCX or ODT writer: the tools write PDF only. Chinese, Japanese and
    # Korean are laid out in DroidSansFallbackFull (4 MB), not the Source Han
    # Serif collection (26 MB); on Linux an installed font sets them.
    cflags="-O2 -DNDEBUG -fomit-frame-pointer -DFZ_ENABLE_ICC=0 -DFZ_ENABLE_DOCX_OUTPUT=0 -DFZ_ENABLE_ODT_OUTPUT=0 \
-DTOFU_CJK_LANG -I$prefix/include"
    make -C "$sources/mupdf" -j"$jobs" OS=mingw64-cross build=release verbose=no \
        CC="$CC" CXX="$CXX" LD="$CC" AR="$AR" RANLIB="$RANLIB" \
        HAVE_X11=no HAVE_GLUT=no HAVE_WIN32=no HAVE_OBJCOPY=yes HAVE_LIBCRYPTO=no \
        USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes \
        SYS_FREETYPE_CFLAGS="$(pkg-config --cflags freetype2)" SYS_HARFBUZZ_CFLAGS="$(pkg-config --cflags harfbuzz)" \
        SYS_GUMBO_CFLAGS="$(pkg-config --cflags gumbo)" SYS_LIBJPEG_CFLAGS="$(pkg-config --cflags libjpeg)" \
        SYS_OPENJPEG_CFLAGS="$(pkg-config --cflags libopenjp2)" SYS_ZLIB_CFLAGS="$(pkg-config --cflags zlib)" \
        SYS_JBIG2DEC_CFLAGS="$(pkg-config --cflags jbig2dec)" SYS_MUJS_CFLAGS="$(pkg-config --cflags mujs)" \
        XCFLAGS="$cflags" build_prefix=paginor/ libs >"$work/mupdf.log" 2>&1 ||
        { tail -30 "$work/mupdf.log"; exit 1; }
    built="$sources/mupdf/build/paginor/release"
    cp -r "$sources/mupdf/include/mupdf" "$prefix/include/"
    # The fonts: the Linux build's objects, each one font file and its start
    # and end symbols, turned into Windows objects.
    fonts="$work/mupdf-fonts"
    rm -rf "$fonts"
    mkdir -p "$fonts"
    (cd "$fonts" &&
        ar t "$linuxMupdf" | grep -E '\.(cff|otf|ttf|ttc)\.o$' >members &&
        xargs ar x "$linuxMupdf" <members &&
        while read -r member; do
            $host-objcopy -I elf64-x86-64 -O pe-x86-64 --rename-section .data=.rdata,alloc,load,readonly,data,contents \
                -R .note.GNU-stack "$member" "win-$member"
        done <members &&
        $AR rcs libmupdf-fonts.a win-*.o)
    # mupdf.dll: all of MuPDF and of the two libraries the tools call too
    # (FreeType, HarfBuzz), what else it links, and the fonts it names (an
    # archive, so only those). The tools' wraps of MuPDF functions reach
    # MuPDF's own calls through mupdf-hooks.c.
    hooks=$(cd "$(dirname "$0")" && pwd)/mupdf-hooks.c
    wraps=$(sed -n 's/^ *HOOK([^,]*, *\([A-Za-z0-9_]*\),.*/\1/p' "$hooks")
    $CC $optimise -I"$prefix/include" -c "$hooks" -o "$work/mupdf-hooks.o"
    mkdir -p "$prefix/bin"
    # shellcheck disable=SC2046
    $CC -shared -static-libgcc -s -o "$prefix/bin/mupdf.dll" "$work/mupdf-hooks.o" $(printf -- '-Wl,--wrap=%s ' $wraps) \
        -Wl,--whole-archive "$built/libmupdf.a" "$prefix/lib/libfreetype.a" "$prefix/lib/libharfbuzz.a" \
        -Wl,--no-whole-archive "$built/libmupdf-third.a" "$fonts/libmupdf-fonts.a" \
        -L"$prefix/lib" -lmujs -lgumbo -lopenjp2 -ljbig2dec -ljpeg -lz \
        -Wl,--export-all-symbols -Wl,--exclude-symbols="$(printf '__wrap_%s:' $wraps)DllMain" \
        -Wl,--out-implib,"$prefix/lib/libmupdf.dll.a"
    # The tools find MuPDF as "mupdf", that is this import library; the
    # third-party archive stays for their link line, where nothing is
    # taken from it any more.
    cp "$built/libmupdf-third.a" "$prefix/lib/"
    pc mupdf 1.21.1 "" "-lmupdf"
    finish mupdf
fi
