#!/bin/sh
# Builds the window and its tools, starts it under Xvfb with a shelf of 32
# books (copies of corpus books) and one file that is no book, converts them
# and saves a picture of the window at the end of the batch, its summary
# under the list, as docs/screenshot.png (or the file given).
# Usage: scripts/screenshot.sh [OUT.png] [BUILD_DIR]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/screenshot.png}
build=${2:-$root/build}
corpus=${PAGINOR_CORPUS_DIR:-$root/tests/data/corpus}

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target paginor mobi2html wkhtmltopdf pdftohtml archiver7z -j2

# A private settings folder, so the user's own settings stay untouched.
settings=$(mktemp -d)
server=""
trap 'if [ -n "$server" ]; then kill "$server"; fi; rm -rf "$settings"' EXIT

# A small advertisement page on the loopback, so the panel shows a page.
mkdir -p "$settings/www/ads/paginor" "$settings/Quillmark"
cat >"$settings/www/ads/paginor/ads.php" <<'HTML'
<html><body style="font-family: sans-serif">
<h2 style="color:#18406f">Paginor 1.0</h2>
<p>Turn a whole shelf of MOBI books into EPUB in one batch.</p>
<ul><li>Checked rows or all rows</li><li>Results beside each book or in one folder</li>
<li>A running batch can be stopped</li></ul>
<p style="color:#555">Quillmark</p>
</body></html>
HTML
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$settings/www" >/dev/null 2>&1 &
server=$!
# Wait until the page can be fetched, so the panel's first check finds it.
python3 - "$port" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()
        break
    except OSError:
        time.sleep(0.1)
PY
# The shelf: 32 stand-in books named like a small library, each a copy of a corpus book.
shelf="$settings/Books"
mkdir -p "$shelf" "$settings/EPUB"
sources="field-notes.mobi harbour-guide.mobi picture-book.mobi sample-ncx.mobi"
i=0
for title in "Atlas of Small Harbours" "Birds of the Northern Coast" "Cartography for Beginners" \
    "Dune Walks" "Estuary Field Notes" "Fog and Lighthouses" "Gulls and Terns" "Harbour Guide" \
    "Island Gardens" "Jetties and Piers" "Kelp Forests" "Lantern Stories" "Maritime Knots" \
    "Night Tides" "Old Ferries" "Pilot Charts" "Quay Songs" "Rope Work" "Salt Marshes" \
    "Tidal Pools" "Under Sail" "Voyages North" "Weather at Sea" "Wrecks and Reefs" \
    "Yachting Almanac" "Zostera Meadows" "Beacons" "Coastal Recipes" "Driftwood" \
    "Egrets" "Fishing Villages" "Granite Shores"; do
    i=$((i + 1))
    src=$corpus/$(echo "$sources" | cut -d' ' -f$((i % 4 + 1)))
    cp "$src" "$shelf/$title.mobi"
done
# A letter saved under a book's name: the batch shows one failed row.
printf 'Dear reader,\nthis is a letter, not a book.\n' >"$shelf/Harbour Letter.mobi"
printf '[General]\nAdsHost=127.0.0.1:%s\nOutputPath=%s\n' "$port" "$settings/EPUB" \
    >"$settings/Quillmark/paginor.conf"

mkdir -p "$(dirname "$out")"
XDG_CONFIG_HOME=$settings XDG_DATA_HOME=$settings/data xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/paginor" --screenshot "$out" --ended "$shelf"
echo "Saved $out"
