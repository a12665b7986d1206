#!/bin/sh
# Installs Ace by DAISY, the accessibility checker for EPUB, into a folder
# (the build's "ace/"), and writes DIR/ace, which runs it over Debian's
# chromium: headless, and with the flags under which chromium does not wait
# on a network it cannot reach. Installs only what is missing.
# Usage: install-ace.sh DIR        then: DIR/ace -o REPORT_DIR BOOK.epub
set -eu
version=1.4.6
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)

for program in node npm /usr/bin/chromium; do
    command -v "$program" >/dev/null || { echo "$0: $program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

if ! grep -qs "\"version\": \"$version\"" "$dir/node_modules/@daisy/ace/package.json"; then
    # No install scripts: they would download a browser of their own.
    npm install --prefix "$dir" --no-audit --no-fund --ignore-scripts "@daisy/ace@$version"
fi

cat >"$dir/chromium-headless.tmp" <<'LAUNCHER'
#!/bin/sh
# Debian's chromium for Ace: Ace asks for headless and no sandbox itself.
exec /usr/bin/chromium --disable-gpu --disable-background-networking --disable-component-update \
    --disable-sync --no-first-run --disable-dev-shm-usage "$@"
LAUNCHER
cat >"$dir/ace.tmp" <<'RUNNER'
#!/bin/sh
# Ace by DAISY over Debian's chromium: ace [-o REPORT_DIR] [-f] [-s] BOOK.epub
here=$(dirname "$(readlink -f "$0")")
export PUPPETEER_EXECUTABLE_PATH="$here/chromium-headless"
# On a busy machine chromium can take longer to start than Ace's 5 s, and
# a large document longer to check than its 4 minutes.
export ACE_TIMEOUT_INITIAL="${ACE_TIMEOUT_INITIAL:-180000}"
export ACE_TIMEOUT_EXTENSION="${ACE_TIMEOUT_EXTENSION:-900000}"
exec node "$here/node_modules/@daisy/ace/bin/ace-puppeteer.js" "$@"
RUNNER
chmod +x "$dir/chromium-headless.tmp" "$dir/ace.tmp"
mv "$dir/chromium-headless.tmp" "$dir/chromium-headless"
mv "$dir/ace.tmp" "$dir/ace"
