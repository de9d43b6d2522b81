#!/usr/bin/env bash
# Rewrites the usage blocks of README.md ("<!-- NAME --help -->" then a text block) with what the
# programs in BUILD/bin print for --help, so that the README says what the programs do.
#   scripts/readme-help.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${1:-build}/bin
out=$(mktemp)
trap 'rm -f "$out"' EXIT
skip=0
while IFS= read -r line; do
    if [ $skip -eq 1 ]; then
        [ "$line" = '```' ] && skip=0
        continue
    fi
    printf '%s\n' "$line" >>"$out"
    if [[ "$line" =~ ^\<!--\ ([a-z0-9-]+)\ --help\ --\>$ ]]; then
        name=${BASH_REMATCH[1]}
        printf '%s\n' '```text' >>"$out"
        "$BIN/$name" --help >>"$out"
        printf '%s\n' '```' >>"$out"
        IFS= read -r line # the old block's opening line
        skip=1
    fi
done <README.md
cp "$out" README.md
