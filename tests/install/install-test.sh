#!/bin/sh
# Installs the build into a temporary prefix with cmake --install, then
# converts a corpus book with the installed paginor-cli, which must take
# its tools from the installed core/ folder.
# Usage: install-test.sh BUILD_DIR CORPUS_DIR
set -eu

build=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

programs=$(find "$prefix" -path '*/paginor/paginor-cli' -type f)
[ -n "$programs" ] || fail "no installed paginor-cli"
home=$(dirname "$programs")
for tool in mobi2html wkhtmltopdf pdftohtml 7z; do
    [ -x "$home/core/$tool" ] || fail "core/$tool is not installed as a program"
done
for template in container.xml mimetype oebps.opf stylesheet.css titlepage.css titlepage.html code-font.ttf; do
    [ -f "$home/core/Template/$template" ] || fail "core/Template/$template is not installed"
done
[ -L "$prefix/bin/paginor-cli" ] || fail "bin/paginor-cli is not a link"
if [ -e "$build/paginor" ]; then
    [ -x "$prefix/bin/paginor" ] || fail "bin/paginor is missing"
    desktop=$prefix/share/applications/paginor.desktop
    [ -f "$desktop" ] || fail "paginor.desktop is not installed"
    grep -qx 'MimeType=application/x-mobipocket-ebook;application/vnd.amazon.mobi8-ebook;' "$desktop" ||
        fail "paginor.desktop lacks the MOBI and KF8 types"
    mime=$prefix/share/mime/packages/paginor.xml
    grep -q '<glob pattern="\*.azw"/>' "$mime" || fail "the MIME package does not name *.azw"
    grep -qx 'Exec=paginor %F' "$desktop" || fail "paginor.desktop does not open files"
    [ -f "$prefix/share/icons/hicolor/scalable/apps/paginor.svg" ] || fail "the icon is not installed"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "paginor.desktop does not validate"
    fi
fi

# Run through the link in bin/, from an unrelated folder, with a data folder of its own.
mkdir "$work/out" "$work/data" "$work/elsewhere"
cp "$corpus/picture-book.mobi" "$work/elsewhere/"
(cd "$work/elsewhere" && XDG_DATA_HOME=$work/data "$prefix/bin/paginor-cli" -v -o "$work/out" picture-book.mobi) \
    >"$work/cli.out" 2>"$work/cli.err" || fail "the installed paginor-cli failed: $(cat "$work/cli.out" "$work/cli.err")"
grep -q "$home/core/mobi2html" "$work/cli.err" || fail "the tools did not come from the installed core/: $(cat "$work/cli.err")"
grep -q "$home/core/7z" "$work/cli.err" || fail "the archiver did not come from the installed core/"
[ -f "$work/out/picture-book.epub" ] || fail "no EPUB written"
python3 - "$work/out/picture-book.epub" <<'PY' || fail "the EPUB is not a whole archive"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    names = book.namelist()
    assert names[0] == "mimetype", names[:3]
    assert book.read("mimetype") == b"application/epub+zip"
    assert "META-INF/container.xml" in names, names
    assert any(name.endswith(".opf") for name in names), names
    assert book.testzip() is None
PY
echo "installed into $prefix and converted picture-book.mobi"
