#!/bin/sh
# Converts books with paginor-cli and runs Ace by DAISY on each EPUB: any
# violation, of any impact, fails the test and is listed with its document.
# Usage: ace-test.sh BUILD_DIR CORPUS_DIR ACE_DIR [BOOK.mobi...]
# (default books: every book of the corpus but the encrypted one, and the
# hand-made right-to-left and vertical books that BUILD_DIR/tests/write-hand-made-books writes)
set -eu

build=$1
corpus=$2
ace=$3
shift 3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -x "$ace/ace" ] || fail "Ace is not installed in $ace (scripts/install-ace.sh $ace)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out" "$work/data" "$work/books"
if [ $# -eq 0 ]; then
    "$build/tests/write-hand-made-books" "$work/books" || fail "the hand-made books could not be written"
    for book in "$corpus"/*.mobi "$work/books"/*.mobi; do
        case $book in *encrypted*) continue ;; esac
        set -- "$@" "$book"
    done
fi

XDG_DATA_HOME=$work/data "$build/paginor-cli" -j 1 -o "$work/out" "$@" </dev/null >"$work/convert.log" 2>&1 ||
    fail "paginor-cli: $(cat "$work/convert.log")"

violations=0
for book in "$@"; do
    stem=$(basename "$book" .mobi)
    epub=$work/out/$stem.epub
    [ -f "$epub" ] || fail "no EPUB for $book"
    started=$(date +%s)
    "$ace/ace" -s -f -o "$work/ace-$stem" "$epub" >"$work/ace-$stem.log" 2>&1 ||
        fail "Ace did not check $stem.epub: $(tail -n 20 "$work/ace-$stem.log")"
    # One line per violation; the checked book's title proves Ace read the package.
    node -e '
        const report = require(process.argv[1]);
        const title = report["earl:testSubject"].metadata["dc:title"];
        if (!title) { console.log("no title in the report"); process.exit(2); }
        let count = 0;
        for (const document of report.assertions)
            for (const assertion of document.assertions)
                if (assertion["earl:result"]["earl:outcome"] === "fail") {
                    const test = assertion["earl:test"];
                    console.log(`  ${document["earl:testSubject"].url}: ${test["dct:title"]} (${test["earl:impact"]}): ` +
                                `${assertion["earl:result"]["dct:description"] || ""}`.trim());
                    ++count;
                }
        process.exit(count > 0 ? 1 : 0);
    ' "$work/ace-$stem/report.json" >"$work/violations" 2>&1 && status=0 || status=$?
    seconds=$(( $(date +%s) - started ))
    if [ "$status" -eq 0 ]; then
        echo "$stem.epub: no violation (${seconds} s)"
    elif [ "$status" -eq 1 ]; then
        echo "$stem.epub: $(wc -l <"$work/violations") violations (${seconds} s)"
        cat "$work/violations"
        violations=$((violations + 1))
    else
        fail "Ace's report on $stem.epub cannot be read: $(cat "$work/violations")"
    fi
done
[ "$violations" -eq 0 ] || fail "Ace found violations in $violations of $# EPUBs"
