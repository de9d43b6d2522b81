#!/usr/bin/env bash
# Test programs write only inside their own temporary folder: run with VELA_TEST_TMP pointing to
# a folder of their own and TMPDIR to an empty one, they leave TMPDIR empty.
#   tmp_test.sh WORK PROGRAM...
set -u
WORK=$1
shift
rm -rf "$WORK" && mkdir -p "$WORK/tmp" "$WORK/own"
failed=0
for program in "$@"; do
    TMPDIR="$WORK/tmp" VELA_TEST_TMP="$WORK/own" "$program" >"$WORK/log" 2>&1 ||
        { echo "FAIL: $(basename "$program") failed:"; tail -20 "$WORK/log"; failed=1; }
    left=$(ls -A "$WORK/tmp")
    [ -z "$left" ] || { echo "FAIL: $(basename "$program") wrote outside its folder: $left"; failed=1; }
done
[ $failed -eq 0 ] && echo "temporary-folder checks passed"
exit $failed
