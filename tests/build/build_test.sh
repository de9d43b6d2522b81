#!/usr/bin/env bash
# The build as a user meets it: `make build` configures the Ninja generator (one progress line
# per step, no "Entering directory" noise), and the sources that once warned compile cleanly with
# the build's own flags and -Werror.
#   build_test.sh SOURCE_DIR BUILD_DIR
set -u
SRC=$1
BUILD=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
WORK=$(mktemp -d "${VELA_TEST_TMP:-/tmp}/build_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# What make would run for a fresh build folder (nothing is run).
(cd "$SRC" && make -n build BUILD="$WORK/fresh") >"$WORK/plan" 2>&1 || fail "make -n build failed: $(cat "$WORK/plan")"
grep -qE "cmake -S \. -B $WORK/fresh -G Ninja" "$WORK/plan" || fail "make build does not configure Ninja:
$(cat "$WORK/plan")"
grep -q "Entering directory" "$WORK/plan" && fail "make prints its directories"

# The compile command of each file from the build's database, with -Werror and no outputs kept.
for file in targets/host/models/si917_kermit.cpp; do
    command=$(awk -v file="\"file\": \"$SRC/$file\"" '
        /"command":/ { cmd = $0 }
        index($0, file) { print cmd; exit }' "$BUILD/compile_commands.json" |
        sed -e 's/^ *"command": "//' -e 's/",$//' -e 's/\\"/"/g')
    [ -n "$command" ] || { fail "$file is not in $BUILD/compile_commands.json"; continue; }
    command=$(printf '%s' "$command" | sed -E -e 's/ -o [^ ]+/ -o \/dev\/null/' \
        -e 's/ -MD//; s/ -MT [^ ]+//; s/ -MF [^ ]+//')
    (cd "$BUILD" && eval "$command -Werror") >"$WORK/compile" 2>&1 ||
        fail "$file does not compile without warnings:
$(grep -m5 -E 'warning|error' "$WORK/compile")"
done
[ $failed -eq 0 ] && echo "build checks passed"
exit $failed
