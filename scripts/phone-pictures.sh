#!/bin/sh
# The right-to-left hand-made book's EPUB at phone size, its pages side by
# side: docs/phone-arabic-lighthouse.png (title page, contents, its three
# chapters). Usage: scripts/phone-pictures.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/books" "$work/out" "$work/data"
"$build/tests/write-hand-made-books" "$work/books"
XDG_DATA_HOME=$work/data "$build/paginor-cli" -o "$work/out" "$work/books/arabic-lighthouse.mobi" </dev/null
# The pages at 360 x 640 pixels, then side by side in a table that MuPDF lays out at 96 dpi.
mutool draw -q -W 360 -H 640 -o "$work/p%d.png" "$work/out/arabic-lighthouse.epub" 1-5
cells=""
for page in 1 2 3 4 5; do
    cells="$cells<td><img src=\"p$page.png\"/></td>"
done
cat >"$work/pages.html" <<HTML
<html><head><style>@page{margin:0} body{margin:0} td{border:1px solid #777;padding:0} table{border-spacing:6px}</style>
</head><body><table><tr>$cells</tr></table></body></html>
HTML
mutool draw -q -W 1395 -H 495 -r 96 -o "$here/docs/phone-arabic-lighthouse.png" "$work/pages.html" 1
echo "wrote $here/docs/phone-arabic-lighthouse.png"
