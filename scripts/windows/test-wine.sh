#!/bin/bash
# The Windows test set: the zip unpacked into a folder whose name has a
# space and non-ASCII letters, run with wine64 in a private Wine prefix.
#
#   test-wine.sh ZIP LINUX_BUILD CORPUS WORK [WINDOW_DRIVER]
#
# LINUX_BUILD holds the Linux paginor-cli, whose EPUBs the Windows ones are
# compared with; CORPUS the books; WORK is emptied and used for everything.
# With WINDOW_DRIVER (paginor-window-driver.exe of the Windows build) and
# Xvfb, the window (paginor.exe) is driven through its controls on a virtual
# display, and WORK/window-after-batch.png is its picture after a batch.
# Prints one line a check and "Wine tests: N passed, N failed".
set -u
# Wine wants absolute paths (WINEPREFIX above all).
mkdir -p "$4"
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
linux=$(cd "$2" && pwd)
corpus=$(cd "$3" && pwd)
work=$(cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
driver=""
[ -n "${5:-}" ] && driver=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")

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

# --- The window, driven through its controls on a virtual display ------------------
if [ -n "$driver" ] && command -v Xvfb >/dev/null 2>&1; then
    "$wineserver" -k 2>/dev/null || true
    display=""
    for number in $(seq 91 199); do
        if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then display=$number; break; fi
    done
    Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for tick in $(seq 1 600); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    export DISPLAY=":$display"
    # The window in Wine's own desktop, which draws its frame and title bar.
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1200x860 /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true     # the desktop comes with the next program
    key='HKCU\Software\Quillmark\Paginor'
    "$wine" reg delete "$key" /f >/dev/null 2>&1
    window="$work/window"
    shelf="$window/Bücher 書"
    mkdir -p "$window/started" "$shelf" "$window/large"
    cp "$corpus/field-notes.mobi" "$window/started/first.mobi"
    cp "$corpus/harbour-guide.mobi" "$window/started/second.mobi"
    for book in picture-book sample-encrypted sample-ncx; do cp "$corpus/$book.mobi" "$shelf/"; done
    for copy in 1 2 3; do cp "$corpus/reference.mobi" "$window/large/reference-$copy.mobi"; done
    winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
    drive() { "$wine" "$driver" "$@" 2>>"$work/driver.log"; }
    rows() { drive rows | tr -d '\r'; }
    statuses() { rows | cut -f4 | tr '\n' '|'; }

    # Started with two books: "Paginor", both rows; Alt+V and Alt+C convert them beside their books.
    "$wine" "$app/paginor.exe" "$(winpath "$window/started/first.mobi")" "$(winpath "$window/started/second.mobi")" \
        >"$work/window.log" 2>&1 &
    title=$(drive wait-window | tr -d '\r')
    drive wait-rows 2 >/dev/null
    check "the window opens titled Paginor with the two books named" "$( [ "$title" = Paginor ] &&
        [ "$(rows | cut -f1 | tr '\n' ' ')" = "first.mobi second.mobi " ] && echo 0)" "$title: $(rows | cut -f1 | tr '\n' ' ')"
    drive keys alt+v
    drive keys alt+c
    drive wait-converting >/dev/null && drive wait-idle >/dev/null
    check "Alt+V, Alt+C: both converted beside their books" "$( [ "$(statuses)" = "Finished|Finished|" ] &&
        [ -s "$window/started/first.epub" ] && [ -s "$window/started/second.epub" ] && echo 0)" "$(statuses)"
    for epub in "$window/started/first.epub" "$window/started/second.epub"; do
        if java -jar /usr/bin/epubcheck "$epub" >"$work/epubcheck.log" 2>&1; then
            pass "epubcheck: the window's $(basename "$epub")"
        else
            fail "epubcheck: the window's $(basename "$epub"): $(grep -a -E 'ERROR|FATAL' "$work/epubcheck.log" | head -3)"
        fi
    done

    # Remove All asks of rows with results; Add Folder adds the folder's books.
    drive click 1011
    asked=$(drive box | tr -d '\r')
    drive answer Yes
    drive wait-rows 0 >/dev/null
    drive click 1029
    drive choose-folder "$(winpath "$shelf")"
    drive wait-rows 3 >/dev/null
    check "Add Folder adds the folder's books" "$(echo "$asked" | grep -q 'Remove all 2 books' &&
        [ "$(rows | cut -f1 | tr '\n' ' ')" = "picture-book.mobi sample-encrypted.mobi sample-ncx.mobi " ] &&
        echo 0)" "$asked / $(rows | cut -f1 | tr '\n' ' ')"

    # Convert All into a new output folder, a DRM book among good ones.
    out="$window/EPUB é"
    drive click 1027
    drive set-text 1017 "$(winpath "$out")"
    drive click 1001
    made=$(drive box | tr -d '\r')
    drive answer Yes
    drive wait-converting >/dev/null && drive wait-idle >/dev/null
    check "Convert All: the DRM book fails, the others finish" "$(echo "$made" | grep -q "doesn't exist" &&
        [ "$(statuses)" = "Finished|Failed: protected by DRM|Finished|" ] && [ -s "$out/picture-book.epub" ] &&
        [ -s "$out/sample-ncx.epub" ] && [ ! -e "$out/sample-encrypted.epub" ] && echo 0)" "$(statuses)"
    summary=$(drive summary | tr -d '\r')
    check "the summary says what the batch came to" \
        "$(echo "$summary" | grep -q -E '^2 finished, 1 failed, 0 skipped in [0-9]+ s$' && echo 0)" "$summary"
    drive screenshot "$(winpath "$work/window-after-batch.png")"
    check "a picture of the window after the batch" "$( [ -s "$work/window-after-batch.png" ] && echo 0)"
    # The failed row is the current one: F2 there says why, whole.
    drive key-to-list F2
    why=$(drive box | tr -d '\r')
    drive answer Close
    check "F2 on the failed row gives its reason" "$(echo "$why" | grep -q "Why 'sample-encrypted.mobi' failed" &&
        echo "$why" | grep -q 'the book is protected by DRM and cannot be converted' && echo 0)" "$why"

    # The EPUBs are there now: the replace question, answered for the whole batch.
    drive click 1001
    drive wait-converting >/dev/null
    question=$(drive box | tr -d '\r')
    drive answer "Yes to All"
    drive wait-idle >/dev/null
    check "the replace question, Yes to All" "$(echo "$question" | grep -q 'already exists' &&
        echo "$question" | grep -q 'Do you want to replace it?' &&
        [ "$(statuses)" = "Finished|Failed: protected by DRM|Finished|" ] && echo 0)" "$question / $(statuses)"

    # A stop while HTML to PDF runs: asked first, then no second box; no tool left, no EPUB of them.
    drive click 1011
    drive answer Yes
    drive wait-rows 0 >/dev/null
    drive click 1029
    drive choose-folder "$(winpath "$window/large")"
    drive wait-rows 3 >/dev/null
    drive click 1001
    drive wait-converting >/dev/null
    drive wait-status 0 "HTML to PDF" >/dev/null
    drive click 1000
    stopQuestion=$(drive box | tr -d '\r')
    drive answer Yes
    drive wait-idle >/dev/null
    afterStop=$(drive no-box | tr -d '\r')
    summary=$(drive summary | tr -d '\r')
    check "Stop asks, stops the books, and shows no second box" "$(echo "$stopQuestion" | grep -q 'Are you sure that you want to stop?' &&
        [ "$(statuses)" = "Stopped|Stopped|Stopped|" ] && [ "$afterStop" = none ] &&
        echo "$summary" | grep -q '3 stopped' && echo 0)" "$stopQuestion / $(statuses) / $afterStop / $summary"
    check "no tool of ours left running after the stop" "$( [ -z "$(our_tools_running)" ] && echo 0)" "$(our_tools_running)"
    check "no EPUB of a stopped book" "$( [ -z "$(ls "$out" | grep reference)" ] && echo 0)" "$(ls "$out")"

    # The settings in the registry, and back at the next start.
    drive close
    drive wait-closed
    "$wine" reg query "$key" >"$work/registry.txt" 2>&1
    registry() { tr -d '\r' <"$work/registry.txt" | awk -v name="$1" '$1 == name {print $3}'; }
    kept=yes
    for name in OutputPath PageWidth PageHeight Maximized Left Top Bottom Right SaveBesideSource BooksFolder; do
        [ -n "$(registry "$name")" ] || kept="no $name"
    done
    check "the settings are in HKCU\\Software\\Quillmark\\Paginor" "$( [ "$kept" = yes ] &&
        [ "$(registry OutputPath)" = "$(winpath "$window")\\EPUB" ] && [ "$(registry PageWidth)" = 0xd2 ] && echo 0)" \
        "$kept, OutputPath $(registry OutputPath)"
    left=$(registry Left)
    top=$(registry Top)
    "$wine" "$app/paginor.exe" >>"$work/window.log" 2>&1 &
    drive wait-window >/dev/null
    again=$(drive text 1017 | tr -d '\r')
    customized=$(drive checked 1027 | tr -d '\r')
    drive close
    drive wait-closed
    "$wine" reg query "$key" >"$work/registry.txt" 2>&1
    check "the settings come back at the next start" "$( [ "$customized" = yes ] && [ "$again" = "$(winpath "$out")" ] &&
        [ "$(registry Left)" = "$left" ] && [ "$(registry Top)" = "$top" ] && echo 0)" \
        "$again, customize $customized, $left,$top then $(registry Left),$(registry Top)"
    "$wineserver" -k 2>/dev/null || true
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
fi

"$wineserver" -k 2>/dev/null || true
echo "Wine tests: $passed passed, $failed failed"
[ "$failed" = 0 ]
