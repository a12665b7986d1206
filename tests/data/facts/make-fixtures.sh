#!/bin/sh
# Makes the metadata fixtures of this folder from corpus books with mobimeta
# (Debian libmobi-tools). Run once; the books are committed.
#   facts-full.mobi  from sample-cp1252.mobi (it has a cover record): en-US,
#                    two authors, publisher, a description with <b> and &,
#                    two subjects, publishing date, ISBN and ASIN
#   facts-de.mobi    from field-notes.mobi: de, three authors (one of a single
#                    word), a year as date, "Unknown" publisher and description
# mobimeta splits its arguments at commas, so a name "Surname, Given" is
# written with "@" and the byte is changed afterwards.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus="$here/../corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

comma() {   # file: every "@ " in the file becomes ", "
    python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
open(path, "wb").write(data.replace(b"@ ", b", "))
PY
}

mobimeta -d author,publisher,language "$corpus/sample-cp1252.mobi" "$work/a.mobi"
mobimeta -a "author=O'Neil@ Ann" -a "author=Bob Smith" -a "language=en-US" \
    -a "publisher=Quillmark & Sons" -a "description=<b>Bold</b> claims & small print" \
    -a "subject=Sea stories" -a "subject=Harbours" -a "publishdate=2019-03-05T10:00:00+00:00" \
    -a "isbn=978-3-16-148410-0" -a "asin=B00TESTASN" "$work/a.mobi" "$here/facts-full.mobi"
comma "$here/facts-full.mobi"

mobimeta -d author,language "$corpus/field-notes.mobi" "$work/b.mobi"
mobimeta -a "author=Meier@ Hans; Ludwig van Beethoven" -a "author=Homer" -a "language=de" \
    -a "publisher=Unknown" -a "description=unknown" -s "publishdate=1998" \
    "$work/b.mobi" "$here/facts-de.mobi"
comma "$here/facts-de.mobi"

mobimeta "$here/facts-full.mobi"
mobimeta "$here/facts-de.mobi"
