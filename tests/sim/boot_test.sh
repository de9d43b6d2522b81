#!/usr/bin/env bash
# corvina-sim boots a fresh board: banner, first-boot reset of the backup record, service start-up,
# the device-time limit; the second boot of the same folder is a normal boot; runs repeat exactly.
set -u
SIM=$1
WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK"
fail() { echo "FAIL: $*"; exit 1; }

"$SIM" --state "$WORK/a" --max-time 2000 --color=always >"$WORK/a1.log" 2>"$WORK/a1.err"
[ $? -eq 4 ] || fail "first boot should end at the time limit (status 4)"
for text in "Firmware version:" "r1024 (RAM)" "Data was reset" "[Corvina] "$'\x1b'"[0mBoot mode 0" \
            "[SvcStartup] "$'\x1b'"[0mStarting" "startup hooks" "Startup complete"; do
    grep -qF -- "$text" "$WORK/a1.log" || fail "first boot log lacks: $text"
done

"$SIM" --state "$WORK/a" --max-time 2000 >"$WORK/a2.log" 2>/dev/null
[ $? -eq 4 ] || fail "second boot should end at the time limit"
grep -qF "Data was reset" "$WORK/a2.log" && fail "the second boot reset the backup record again"
grep -qF "Startup complete" "$WORK/a2.log" || fail "second boot did not complete start-up"

"$SIM" --state "$WORK/b" --max-time 2000 --color=always >"$WORK/b1.log" 2>/dev/null
cmp -s "$WORK/a1.log" "$WORK/b1.log" || fail "two first boots printed different logs"

"$SIM" --state "$WORK/c" --max-time 2000 --debug-flag >"$WORK/c1.log" 2>/dev/null
[ $? -eq 4 ] || fail "debug boot should end at the time limit"
grep -qF "Data was reset" "$WORK/c1.log" && fail "a record written by --debug-flag is valid"
grep -qF "Starting service StorageSrv" "$WORK/c1.log" || fail "the Debug level shows no per-service lines"
grep -qF "Starting service" "$WORK/a1.log" && fail "the per-service lines appear at the Info level"
order=$(grep -o "Starting service [A-Za-z]*" "$WORK/c1.log" | awk '{print $3}' | tr '\n' ' ')
[ "$order" = "StorageSrv PowerSrv BackDisplaySrv FrontDisplaySrv Gui UpdateExecutorSvc " ] ||
    fail "service order: $order"

# The card, the charger and USB Power Delivery: a factory-fresh card is made and mounted, the
# default battery is at 50 % and USB brings 5 V/3 A and 9 V/2 A.
[ "$(stat -c %s "$WORK/a/card.img" 2>/dev/null)" = 1073741824 ] || fail "no 1 GiB card was made"
"$SIM" --state "$WORK/d" --max-time 3000 >"$WORK/d1.log" 2>/dev/null
[ $? -eq 4 ] || fail "power boot should end at the time limit"
for text in "Charger is ready" "Battery is present" "Initializing USB PD" "[2] fixed 9.000V 2.000A" \
            "USB PD Mode: 9.000V 2.000A" "Input current limit: 2000mA"; do
    grep -qF -- "$text" "$WORK/d1.log" || fail "power boot log lacks: $text"
done
grep -qE "mount failed|Storage bsp init failed" "$WORK/d1.log" && fail "the fresh card did not mount"
# The factory card carries the battery calibration of the simulated cell.
grep -qF "[PowerSoc] Loaded cal: -3000mA<=I<=3000mA" "$WORK/d1.log" || fail "no factory calibration loaded"
grep -qF "[E][PowerSoc]" "$WORK/d1.log" && fail "the factory calibration was refused"
"$SIM" --state "$WORK/d" --max-time 3000 >"$WORK/d2.log" 2>/dev/null
grep -qE "mount failed" "$WORK/d2.log" && fail "the card made by the first boot did not mount"
"$SIM" --state "$WORK/e" --max-time 3000 >"$WORK/e1.log" 2>/dev/null
cmp -s "$WORK/d1.log" "$WORK/e1.log" || fail "two power boots printed different logs"

"$SIM" --state "$WORK/f" --max-time 3000 --no-battery >"$WORK/f1.log" 2>/dev/null
[ $? -eq 4 ] || fail "boot without battery should end at the time limit"
grep -qF "Battery is not present" "$WORK/f1.log" || fail "no battery was not logged"
grep -qF "Battery is present" "$WORK/f1.log" && fail "a battery was seen without one"

# Without a charger the service keeps running: no reboot on the first poll.
"$SIM" --state "$WORK/g" --max-time 5000 --no-charger >"$WORK/g1.log" 2>/dev/null
[ $? -eq 4 ] || fail "boot without charger should run to the time limit"
grep -qF "Charger is absent" "$WORK/g1.log" || fail "absent charger was not logged"

"$SIM" --state "$WORK/h" --max-time 3000 --no-usb >"$WORK/h1.log" 2>/dev/null
grep -qF "USB PD Mode" "$WORK/h1.log" && fail "negotiation without USB"

"$SIM" --state "$WORK/i" --pd-source fixed:5000 >/dev/null 2>&1
[ $? -eq 1 ] || fail "a bad USB-PD source should fail with status 1"

# The display services run: both panels start dark at time 0, then, with no update staged, the
# GUI shows the failure screen on each.
"$SIM" --state "$WORK/j" --max-time 2000 --frames "$WORK/frames" --frames-scale 3 >"$WORK/j1.log" 2>/dev/null
[ $? -eq 4 ] || fail "boot with --frames should end at the time limit"
grep -qF "Front Display Service started" "$WORK/j1.log" || fail "the front display service did not start"
for panel in back front; do
    [ "$(ls "$WORK/frames" | grep "^$panel" | head -1)" = "${panel}_00000000.000ms.png" ] ||
        fail "no dark $panel picture at time 0: $(ls "$WORK/frames")"
    [ "$(ls "$WORK/frames" | grep -c "^$panel")" -ge 2 ] || fail "the GUI drew nothing on the $panel panel"
done
# PNG header: width and height (big-endian) at bytes 16..23.
[ "$(od -An -tu1 -j16 -N8 "$WORK/frames/front_00000000.000ms.png" | tr -s ' ')" = " 0 0 0 216 0 0 0 48" ] ||
    fail "front picture is not 72x16 at scale 3"
"$SIM" --state "$WORK/k" --frames-scale 0 >/dev/null 2>&1
[ $? -eq 1 ] || fail "a frames scale of 0 should fail with status 1"

# Colour codes only when asked for (standard output is a file here, so auto means none).
grep -q $'\x1b' "$WORK/d1.log" && fail "colour codes in a log written to a file"
"$SIM" --state "$WORK/d" --max-time 1000 --color=never >"$WORK/d3.log" 2>/dev/null
grep -q $'\x1b' "$WORK/d3.log" && fail "colour codes with --color=never"
grep -qF "[I][Corvina] Boot mode" "$WORK/d3.log" || fail "the log without colours lost its text"
cmp -s <(sed 's/\x1b\[[0-9;]*m//g' "$WORK/a1.log") <("$SIM" --state "$WORK/a1n" --max-time 2000 --color=never 2>/dev/null) ||
    fail "--color=never is not the coloured log without its codes"
"$SIM" --state "$WORK/d" --color=sometimes >/dev/null 2>&1
[ $? -eq 1 ] || fail "a bad --color should fail with status 1"
"$SIM" --state "$WORK/d" --max-time 0 >/dev/null 2>&1
[ $? -eq 1 ] || fail "--max-time 0 should be refused"

# With no update staged the update fails at once: the run ends 5 s of device time after the
# failure report with status 5, or goes on to the time limit with --stay.
"$SIM" --state "$WORK/m" --max-time 60000 --frames "$WORK/mframes" >"$WORK/m1.log" 2>"$WORK/m1.err"
[ $? -eq 5 ] || fail "a failed update should end the run with status 5"
grep -qF "the update failed; the device shows the failure screen" "$WORK/m1.err" || fail "no status 5 summary"
report=$(awk '$3 == "Stage" && $4 == "13," { print $1; exit }' "$WORK/m1.log")
end=$(sed -n 's/.*device time \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' "$WORK/m1.err")
[ -n "$report" ] && [ "$end" -ge $((report + 5000)) ] && [ "$end" -le $((report + 5010)) ] ||
    fail "the run ended at $end ms, the failure was reported at $report ms"
last_back=$(ls "$WORK/mframes" | grep '^back_' | tail -1 | sed 's/^back_0*\([0-9]*\)\..*/\1/')
[ $((end - last_back)) -ge 4900 ] || fail "the failure screen was up only from $last_back ms to $end ms"
"$SIM" --state "$WORK/n" --max-time 8000 --stay >/dev/null 2>&1
[ $? -eq 4 ] || fail "--stay should keep the failed device running to the time limit"

"$SIM" --bogus >"$WORK/bogus.out" 2>"$WORK/bogus.err"
[ $? -eq 1 ] || fail "an unknown option should fail with status 1"
[ "$(wc -l <"$WORK/bogus.err")" -eq 1 ] && grep -qF "'--bogus'" "$WORK/bogus.err" ||
    fail "an unknown option should get one line naming it"
[ -s "$WORK/bogus.out" ] && fail "an unknown option printed on standard output"

# State files the board cannot use are refused, named with the sizes a card has, and left as
# they were (a missing one is made, as above).
for case in "card.img 0" "card.img 1000" "card.img 2097664" "otp.bin 0" "bkpsram.bin 0" "flash.bin 0" "flash.bin 7" "rtc.bin 0"; do
    set -- $case
    rm -rf "$WORK/s" && mkdir -p "$WORK/s" && truncate -s "$2" "$WORK/s/$1"
    "$SIM" --state "$WORK/s" --max-time 100 >/dev/null 2>"$WORK/s.err"
    [ $? -eq 1 ] || fail "a $2-byte $1 should be refused with status 1"
    grep -qF "$WORK/s/$1" "$WORK/s.err" || fail "the refusal of a $2-byte $1 does not name it"
    [ "$(stat -c %s "$WORK/s/$1")" = "$2" ] || fail "the refused $1 was changed"
    if [ "$1" = card.img ]; then
        grep -qF "whole number of 512-byte blocks, at most 2199023255040 bytes" "$WORK/s.err" ||
            fail "the refusal of a $2-byte card.img does not give the sizes a card has"
    fi
done

# One run per state folder: while another holds it, a run is refused and changes nothing.
cp "$WORK/a/bkpsram.bin" "$WORK/bkpsram.before"
flock "$WORK/a" "$SIM" --state "$WORK/a" --max-time 2000 >"$WORK/lock.log" 2>"$WORK/lock.err"
[ $? -eq 1 ] || fail "a run on a folder in use should fail with status 1"
grep -qF "in use by another corvina-sim run" "$WORK/lock.err" || fail "no clear message for a folder in use"
[ -s "$WORK/lock.log" ] && fail "a run on a folder in use booted the device"
cmp -s "$WORK/a/bkpsram.bin" "$WORK/bkpsram.before" || fail "a run on a folder in use changed its files"
echo "boot checks passed"
