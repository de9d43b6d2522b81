#!/usr/bin/env bash
# corvina-sim boots a fresh board: banner, first-boot reset of the backup record, service start-up,
# the device-time limit; the second boot of the same folder is a normal boot; runs repeat exactly.
set -u
SIM=$1
WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK"
fail() { echo "FAIL: $*"; exit 1; }

"$SIM" --state "$WORK/a" --max-time 2000 >"$WORK/a1.log" 2>"$WORK/a1.err"
[ $? -eq 4 ] || fail "first boot should end at the time limit (status 4)"
for text in "Firmware version:" "r1024 (RAM)" "Data was reset" "[Corvina] "$'\x1b'"[0mBoot mode 0" \
            "[SvcStartup] "$'\x1b'"[0mStarting" "startup hooks" "Startup complete"; do
    grep -qF -- "$text" "$WORK/a1.log" || fail "first boot log lacks: $text"
done

"$SIM" --state "$WORK/a" --max-time 2000 >"$WORK/a2.log" 2>/dev/null
[ $? -eq 4 ] || fail "second boot should end at the time limit"
grep -qF "Data was reset" "$WORK/a2.log" && fail "the second boot reset the backup record again"
grep -qF "Startup complete" "$WORK/a2.log" || fail "second boot did not complete start-up"

"$SIM" --state "$WORK/b" --max-time 2000 >"$WORK/b1.log" 2>/dev/null
cmp -s "$WORK/a1.log" "$WORK/b1.log" || fail "two first boots printed different logs"

"$SIM" --state "$WORK/c" --max-time 2000 --debug-flag >"$WORK/c1.log" 2>/dev/null
[ $? -eq 4 ] || fail "debug boot should end at the time limit"
grep -qF "Data was reset" "$WORK/c1.log" && fail "a record written by --debug-flag is valid"

"$SIM" --bogus >/dev/null 2>&1
[ $? -eq 1 ] || fail "an unknown option should fail with status 1"
echo "boot checks passed"
