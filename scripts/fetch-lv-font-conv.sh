#!/usr/bin/env bash
# Installs the font converter lv_font_conv@1.5.3 from the npm registry into
# third_party/_fetch/lv_font_conv/ (a test oracle: it writes the graphics library's binary and C
# font formats). The package itself is checked against its pinned integrity value; its own
# dependencies come as npm resolves them. Does nothing when that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE=lv_font_conv@1.5.3
# From `npm view lv_font_conv@1.5.3 dist.integrity`.
INTEGRITY=sha512-0xJQThBOw2iptFccSXrKDIUTQAwr/2zhKjCI1lATIRgZo8uvYRTmenKafW9yTw6G0y5AyW00tqGpUtYuTuBIbQ==
DEST=third_party/_fetch/lv_font_conv
STAMP=$DEST/.integrity
BIN=$DEST/node_modules/.bin/lv_font_conv

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$INTEGRITY" ] && [ -x "$BIN" ]; then
    exit 0
fi

got=$(npm view --silent "$PACKAGE" dist.integrity)
if [ "$got" != "$INTEGRITY" ]; then
    echo "error: $PACKAGE has integrity $got, expected $INTEGRITY" >&2
    exit 1
fi
rm -rf "$DEST"
mkdir -p "$DEST"
echo "Fetching $PACKAGE"
npm install --silent --no-audit --no-fund --no-save --prefix "$DEST" "$PACKAGE" >/dev/null
[ -x "$BIN" ] || { echo "error: $BIN missing after npm install" >&2; exit 1; }
printf '%s' "$INTEGRITY" >"$STAMP"
echo "lv_font_conv in $DEST"
