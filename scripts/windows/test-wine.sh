#!/bin/bash
# The Windows test set: the zip unpacked into a folder whose name has a
# space and non-ASCII letters, run with wine64 in a private Wine prefix.
#
#   test-wine.sh ZIP LINUX_BUILD CORPUS WORK
#
# LINUX_BUILD holds the Linux paginor-cli, whose EPUBs the Windows ones are
# compared with; CORPUS the books; WORK is emptied and used for everything.
# Prints one line a check and "Wine tests: N passed, N failed".
set -u
# Wine wants absolute paths (WINEPREFIX above all).
mkdir -p "$4"
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
linux=$(cd "$2" && pwd)
corpus=$(cd "$3" && pwd)
work=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="     # no Mono or Gecko dialogs
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "FAIL - $1"; }
check() { if [ "$2" = 0 ]; then pass "$1"; else fail "$1${3:+: $3}"; fi; }

rm -rf "$work"
mkdir -p "$work"
app="$work/Paginor é 書 app"
mkdir -p "$app"
unzip -q "$zip" -d "$work/unpacked" && mv "$work/unpacked"/*/* "$app/"
cli="$app/paginor-cli.exe"

size=$(stat -c %s "$zip")
check "the zip is at most 35 MB" "$( [ "$size" -le 35000000 ] && echo 0)" "$size bytes"

# One Wine prefix, made once for the whole set.
"$wine" wineboot -i >"$work/wineboot.log" 2>&1
"$wineserver" -w 2>/dev/null || true
# Every Windows has Tahoma in its font folder; Wine keeps its own outside the
# prefix. A drawn cover sets its text in an installed font.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
local_app_data=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Local' | head -1)
working="$local_app_data/Paginor"

# run FOLDER ARGS...: paginor-cli.exe started in FOLDER; its output in
# $work/last.log, its exit status in $status.
run() {
    folder=$1
    shift
    (cd "$folder" && "$wine" "$cli" "$@") >"$work/last.log" 2>&1
    status=$?
}
said() { grep -a -q -F -- "$1" "$work/last.log"; }
our_tools_running() {
    "$wine" tasklist.exe 2>/dev/null | grep -a -i -E 'paginor-cli|mobi2html|wkhtmltopdf|pdftohtml|7z\.exe'
}

# --- The corpus, two books at once, with a report ---------------------------
books="$work/books"
mkdir -p "$books" "$work/out" "$work/linux-out" "$work/linux-data"
cp "$corpus"/*.mobi "$books/"
run "$work" -j 2 -o out --report report.jsonl books
check "the corpus converts under Wine (--jobs 2)" "$( [ "$status" = 1 ] && said "sample-encrypted.mobi: Failed" && echo 0)" \
    "exit $status"
check "DRM is refused with its reason" \
    "$(said 'sample-encrypted.mobi: Failed (the book is protected by DRM and cannot be converted)' && echo 0)"
expected=$(ls "$books" | grep -c -v encrypted)
check "--report has a line for every book" "$( [ "$(grep -c '"status"' "$work/report.jsonl")" = "$((expected + 1))" ] &&
    [ "$(grep -c '"status":"finished"' "$work/report.jsonl")" = "$expected" ] && echo 0)"

# Every EPUB passes epubcheck with no error or warning (one Java start for
# them all). All its files but the OPF and the NCX, which carry the book's
# identifier and the time, and a drawn cover, set in the system's fonts, are
# the Linux build's.
XDG_DATA_HOME="$work/linux-data" "$linux/paginor-cli" -j 2 -o "$work/linux-out" "$books"/*.mobi >/dev/null 2>&1
java -Xss1024k -cp /usr/share/java/epubcheck.jar "$here/EpubcheckBatch.java" "$work"/out/*.epub \
    >"$work/epubcheck.log" 2>&1
for epub in "$work"/out/*.epub; do
    name=$(basename "$epub")
    if grep -a -q -x -F "epubcheck-status: 0 $epub" "$work/epubcheck.log"; then
        pass "epubcheck: $name"
    else
        fail "epubcheck: $name: $(grep -a -F "$name" "$work/epubcheck.log" | grep -a -E 'ERROR|FATAL|WARNING' | head -3)"
    fi
    linuxEpub="$work/linux-out/$name"
    differing=""
    parts=0
    for file in $(unzip -Z1 "$epub" | grep -v -E '/$|\.(opf|ncx)$|^OEBPS/cover\.png$'); do
        if cmp -s <(unzip -p "$epub" "$file") <(unzip -p "$linuxEpub" "$file") 2>/dev/null; then
            case "$file" in *part[0-9]*) parts=$((parts + 1)) ;; esac
        else
            differing="$differing $file"
        fi
    done
    [ "$(unzip -Z1 "$epub" | sort)" = "$(unzip -Z1 "$linuxEpub" 2>/dev/null | sort)" ] ||
        differing="$differing (not the same files)"
    [ "$parts" -gt 0 ] || differing="$differing (no part file)"
    check "files as on Linux: $name (part files: $parts)" "$( [ -z "$differing" ] && echo 0)" "$differing"
done

# --- What HTML to PDF reads ---------------------------------------------------------
# MuPDF's own opens of files go from mupdf.dll to the tool's guard: a style
# sheet that would hide the text and a picture, both beside the book's
# folder, stay out of the PDF; the picture inside the folder goes in.
guard="$work/guard"
mkdir -p "$guard/html"
echo 'p { display: none; }' >"$guard/outside.css"
png=iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNocFDAihiGlgQA+gM4AbcBROQAAAAASUVORK5CYII=
echo "$png" | base64 -d >"$guard/outside.png"
echo "$png" | base64 -d >"$guard/html/inside.png"
cat >"$guard/html/book.html" <<EOF
<html><head><title>Guard</title><link rel="stylesheet" href="../outside.css">
<link rel="stylesheet" href="Z:$guard/outside.css"></head>
<body><p>Only the book's own files.</p><img src="../outside.png"><img src="Z:$guard/outside.png">
<img src="inside.png"></body></html>
EOF
(cd "$guard" && "$wine" "$app/core/wkhtmltopdf.exe" html/book.html book.pdf) >"$work/last.log" 2>&1
status=$?
check "HTML to PDF reads no file outside the book's folder" "$( [ "$status" = 0 ] &&
    mutool info "$guard/book.pdf" 2>/dev/null | grep -q 'Images (1):' &&
    mutool draw -q -F txt -o - "$guard/book.pdf" 2>/dev/null | grep -q "Only the book's own files." && echo 0)" \
    "exit $status, $(mutool info "$guard/book.pdf" 2>&1 | grep -a -E 'Images|error' | head -1)"

# --- Names ----------------------------------------------------------------------
names="$work/names"
mkdir -p "$names/one" "$names/two" "$names/out"
cp "$corpus/field-notes.mobi" "$names/书 café.mobi"
for reserved in CON aux nul; do cp "$corpus/field-notes.mobi" "$names/$reserved.mobi"; done
cp "$corpus/field-notes.mobi" "$names/one/Book.mobi"
cp "$corpus/harbour-guide.mobi" "$names/two/book.mobi"
run "$names" -o out "书 café.mobi" CON.mobi aux.mobi nul.mobi one/Book.mobi two/book.mobi
check "names convert (exit 0)" "$status"
check "a book named in Chinese and with é" "$( [ -s "$names/out/书 café.epub" ] && echo 0)"
check "reserved names get a safe EPUB name" \
    "$( [ -s "$names/out/CON_.epub" ] && [ -s "$names/out/aux_.epub" ] && [ -s "$names/out/nul_.epub" ] && echo 0)"
check "names that differ only in case never share an EPUB" \
    "$( [ -s "$names/out/Book.epub" ] && [ -s "$names/out/book (2).epub" ] && echo 0)" "$(ls "$names/out" | tr '\n' ' ')"

# Same-named books from two folders.
mkdir -p "$names/same/a" "$names/same/b" "$names/same/out"
cp "$corpus/field-notes.mobi" "$names/same/a/novel.mobi"
cp "$corpus/harbour-guide.mobi" "$names/same/b/novel.mobi"
run "$names/same" -o out a/novel.mobi b/novel.mobi
check "same-named books: novel.epub and novel (2).epub" \
    "$( [ "$status" = 0 ] && [ -s "$names/same/out/novel.epub" ] && [ -s "$names/same/out/novel (2).epub" ] && echo 0)"

# A destination folder whose path is longer than 260 characters.
deep="$names/deep"
segment="a-folder-name-of-fifty-characters-for-a-long-path"
for level in 1 2 3 4 5 6; do deep="$deep/$segment-$level"; done
mkdir -p "$deep"
run "$names" -o "$deep" "书 café.mobi"
check "an output folder beyond 260 characters" "$( [ "$status" = 0 ] && [ -s "$deep/书 café.epub" ] && echo 0)" \
    "exit $status"

# --- Faults -------------------------------------------------------------------------
faults="$work/faults"
mkdir -p "$faults/out"
head -c 4000 "$corpus/manual.mobi" >"$faults/damaged.mobi"
run "$faults" -o out damaged.mobi
check "a damaged book fails with its reason" "$( [ "$status" = 1 ] && said 'damaged.mobi: Failed (' &&
    [ ! -e "$faults/out/damaged.epub" ] && echo 0)" "$(grep -a Failed "$work/last.log")"

# A read-only EPUB at the destination: the book fails, the old file stays.
cp "$corpus/field-notes.mobi" "$faults/kept.mobi"
echo "old" >"$faults/out/kept.epub"
chmod a-w "$faults/out/kept.epub"     # Wine shows a file without write bits as read-only
run "$faults" --overwrite -o out kept.mobi
check "a read-only destination fails the book and stays" "$( [ "$status" = 1 ] && said 'kept.mobi: Failed (' &&
    [ "$(cat "$faults/out/kept.epub")" = "old" ] && echo 0)" "$(grep -a kept "$work/last.log")"

# --- A stop while HTML to PDF runs ------------------------------------------------
stop="$work/stop"
mkdir -p "$stop/out"
cp "$corpus/reference.mobi" "$stop/"
rm -rf "$working"
(cd "$stop" && exec "$wine" "$cli" -o out reference.mobi) >"$work/last.log" 2>&1 &
pid=$!
started=""
# Until the tool runs or the program ends; ten minutes only catch a hang.
for tick in $(seq 1 6000); do
    if find "$working" -name '.wkhtmltopdf-*' 2>/dev/null | grep -q .; then
        started=yes
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -INT "$pid" 2>/dev/null
wait "$pid"
status=$?
check "a stop during HTML to PDF" "$( [ -n "$started" ] && [ "$status" = 130 ] && said 'The converting stopped.' &&
    echo 0)" "tool seen: ${started:-no}, exit $status"
check "no tool of ours left running" "$( [ -z "$(our_tools_running)" ] && echo 0)" "$(our_tools_running)"
check "nothing in the output folder" "$( [ -z "$(ls -A "$stop/out")" ] && echo 0)" "$(ls -A "$stop/out")"
check "the working folder is emptied" "$( [ -z "$(ls -A "$working" 2>/dev/null)" ] && echo 0)"

"$wineserver" -k 2>/dev/null || true
echo "Wine tests: $passed passed, $failed failed"
[ "$failed" = 0 ]
