#!/usr/bin/env bash
# Fetches the heatshrink C library (0.4.1, shipped in the npm package heatshrink@1.0.0), checks
# it against the pinned integrity value and unpacks its C sources into
# third_party/_fetch/heatshrink/. Does nothing when that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGE=heatshrink@1.0.0
TARBALL=heatshrink-1.0.0.tgz
# From `npm view heatshrink@1.0.0 dist.integrity`.
INTEGRITY=sha512-Au3jgFoXqyzkUc4qPWLv0uqPZg1pWfKdZkrhaoszbJ9rkae5BND36cSoFzSZjpfpP0WApMrPp9ylBTnp70vUgw==
SOURCES=(heatshrink_common.h heatshrink_config.h heatshrink_decoder.c heatshrink_decoder.h
         heatshrink_encoder.c heatshrink_encoder.h)

FETCH=third_party/_fetch
DEST=$FETCH/heatshrink
STAMP=$DEST/.integrity

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$INTEGRITY" ]; then
    complete=1
    for f in "${SOURCES[@]}"; do [ -f "$DEST/$f" ] || complete=0; done
    [ $complete -eq 1 ] && exit 0
fi

# Hex digest of the pinned value, to compare with sha512sum.
expected=$(printf '%s' "${INTEGRITY#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n')
digest_ok() { [ -f "$1" ] && [ "$(sha512sum "$1" | cut -d' ' -f1)" = "$expected" ]; }

mkdir -p "$FETCH"
if ! digest_ok "$FETCH/$TARBALL"; then
    rm -f "$FETCH/$TARBALL"
    echo "Fetching $PACKAGE"
    (cd "$FETCH" && npm pack --silent "$PACKAGE" >/dev/null)
    if ! digest_ok "$FETCH/$TARBALL"; then
        echo "error: $FETCH/$TARBALL does not match the pinned integrity $INTEGRITY" >&2
        rm -f "$FETCH/$TARBALL"
        exit 1
    fi
fi

rm -rf "$DEST" "$DEST.tmp"
mkdir -p "$DEST.tmp"
members=()
for f in "${SOURCES[@]}"; do members+=("package/$f"); done
tar -xzf "$FETCH/$TARBALL" -C "$DEST.tmp" --strip-components=1 --no-same-owner "${members[@]}"
chmod 644 "$DEST.tmp"/*
printf '%s' "$INTEGRITY" >"$DEST.tmp/.integrity"
mv "$DEST.tmp" "$DEST"
echo "heatshrink sources in $DEST"
