#!/bin/sh
# Runs the GNU Parallel recipe of docs/library.md ("A library on many machines") as it
# stands there, over the corpus, with two job slots on this machine in
# place of the machines (no ssh): every book converts once, and the merged
# report holds each book once.
# Usage: parallel-recipe-test.sh BUILD_DIR CORPUS_DIR DOCUMENT
set -eu

build=$1
corpus=$2
document=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v parallel >/dev/null || fail "GNU parallel is not installed (scripts/install-deps.sh)"

# The block after the recipe's marker, from its opening fence to its closing one.
recipe=$(awk '/<!-- recipe: parallel/ { marked = 1; next }
              marked && /^```sh/ { inside = 1; next }
              inside && /^```/ { exit }
              inside { print }' "$document")
[ -n "$recipe" ] || fail "no recipe block in $document"

mkdir -p "$work/library/books" "$work/home" "$work/data"
cp "$corpus"/*.mobi "$work/library/books/"
echo "2/:" > "$work/library/machines"
books=$(ls "$work/library/books" | wc -l)

(cd "$work/library" && HOME="$work/home" XDG_DATA_HOME="$work/data" PATH="$build:$PATH" sh -c "$recipe") \
    >"$work/run.log" 2>&1 || true
report="$work/library/report.jsonl"
[ -s "$report" ] || fail "no merged report: $(cat "$work/run.log")"

lines=$(wc -l < "$report")
[ "$lines" -eq "$books" ] || fail "$lines report lines for $books books: $(cat "$report")"
grep -v '^{"source":".*}$' "$report" && fail "a report line is no JSON object"
sources=$(sed 's/^{"source":"\([^"]*\)".*/\1/' "$report")
[ -z "$(echo "$sources" | sort | uniq -d)" ] || fail "a book is reported twice: $(echo "$sources" | sort | uniq -d)"
for book in "$work"/library/books/*.mobi; do
    echo "$sources" | grep -qxF "$work/library/books/$(basename "$book")" || fail "$(basename "$book") is not reported"
done

# Only the locked book fails; each other book gives one EPUB of its own name.
grep -q '"source":"[^"]*/sample-encrypted.mobi".*"status":"failed"' "$report" || fail "the locked book did not fail"
finished=$(grep -c '"status":"finished"' "$report")
[ "$finished" -eq $((books - 1)) ] || fail "$finished books finished: $(cat "$report")"
epubs=$(ls "$work/library/epub" | wc -l)
[ "$epubs" -eq "$finished" ] || fail "$epubs EPUBs for $finished books: $(ls "$work/library/epub")"
ls "$work/library/epub" | grep -q ' (2)\.epub$' && fail "a book was converted twice"
echo "parallel recipe: $books books, $finished EPUBs, one report line each"
