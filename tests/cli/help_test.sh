#!/usr/bin/env bash
# Every program and benchmark asks for help and reports a bad option the same way: --help and -h
# print the usage on standard output with status 0; an unknown option gets one line naming it on
# standard error, nothing on standard output, and status 2 (corvina-sim: 1, as its 2 is the
# device's reboot). The README shows each program's --help output verbatim.
#   help_test.sh README PROGRAM...
set -u
README=$1
shift
failed=0
fail() { echo "FAIL: $*"; failed=1; }
WORK=$(mktemp -d "${VELA_TEST_TMP:-/tmp}/help_test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The README's block for NAME: the lines between "<!-- NAME --help -->" + "```text" and "```".
readme_block() {
    awk -v mark="<!-- $1 --help -->" '
        $0 == mark { found = 1; getline; next }
        found && $0 == "```" { exit }
        found { print }' "$README"
}

for program in "$@"; do
    name=$(basename "$program")
    "$program" --help >"$WORK/out" 2>"$WORK/err"
    status=$?
    [ $status -eq 0 ] || fail "$name --help: status $status"
    [ -s "$WORK/err" ] && fail "$name --help wrote on standard error"
    head -n 1 "$WORK/out" | grep -q "^usage: $name\b" || fail "$name --help does not start with 'usage: $name'"
    grep -q "^Exit status" "$WORK/out" || fail "$name --help gives no exit statuses"
    "$program" -h >"$WORK/out-h" 2>/dev/null
    [ $? -eq 0 ] && cmp -s "$WORK/out" "$WORK/out-h" || fail "$name -h differs from --help"
    readme_block "$name" >"$WORK/readme"
    cmp -s "$WORK/out" "$WORK/readme" ||
        fail "$name: the README's usage differs from --help (scripts/readme-help.sh rewrites it):
$(diff "$WORK/readme" "$WORK/out" | head -20)"

    expected=2
    [ "$name" = corvina-sim ] && expected=1
    for bad in --bogus --bogus=1 -Z; do
        "$program" $bad >"$WORK/out" 2>"$WORK/err"
        status=$?
        [ $status -eq $expected ] || fail "$name $bad: status $status, not $expected"
        [ -s "$WORK/out" ] && fail "$name $bad wrote on standard output"
        [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "$name $bad: not one line on standard error: $(cat "$WORK/err")"
        grep -qF -- "'$bad'" "$WORK/err" || fail "$name $bad: the line does not name the option: $(cat "$WORK/err")"
    done
done
[ $failed -eq 0 ] && echo "help checks passed for $#"
exit $failed
