#!/usr/bin/env bash
# The main job: build the default package from the inputs in demo/ and the screen assets of the
# build, stage it on a factory-fresh card, boot the simulated device, run the update, and leave
# the device log, pictures of both displays, a contact sheet, a GIF and a summary.
#   scripts/demo.sh BUILD          a whole update, ends with the device's reset (build/demo)
#   scripts/demo.sh BUILD --fail   the same package with a damaged firmware file: the device
#                                  stays on the failure screen (build/demo-fail)
set -euo pipefail
BUILD=${1:-build}
MODE=${2:-}
BIN="$BUILD/bin"
case "$MODE" in
    "") WORK="$BUILD/demo" ;;
    --fail) WORK="$BUILD/demo-fail" ;;
    *) echo "usage: scripts/demo.sh BUILD [--fail]" >&2; exit 2 ;;
esac
STATE="$WORK/state"
rm -rf "$WORK"
mkdir -p "$WORK/inputs" "$STATE"

# Fixed byte patterns stand in for the images: 64 KiB of firmware, 48 KiB and 32 KiB of radio code.
pattern() { # SIZE SEED
    awk -v n="$1" -v s="$2" 'BEGIN { x = s; for (i = 0; i < n; i++) { x = (x * 69069 + 1) % 4294967296; printf "%c", int(x / 16777216) } }'
}
LC_ALL=C pattern 65536 1 > "$WORK/inputs/firmware.bin"
LC_ALL=C pattern 49152 2 > "$WORK/inputs/nwp.rps"
LC_ALL=C pattern 32768 3 > "$WORK/inputs/m4.rps"

# The resources: demo/resources and the screen assets the build made (fonts, images, animations).
cp -r demo/resources "$WORK/inputs/resources"
cp -r "$BUILD/assets/apps_assets" "$WORK/inputs/resources/"

echo "== building the default package"
"$BIN/corvina-package" build --out "$WORK/package" --firmware 0x08000000:"$WORK/inputs/firmware.bin" \
    --nwp "$WORK/inputs/nwp.rps" --m4 "$WORK/inputs/m4.rps" --resources "$WORK/inputs/resources" \
    --name "Corvina demo update"

echo "== a factory-fresh board: card with the screen assets on /ext, battery calibration on /bkp"
"$BIN/corvina-sim" --state "$STATE" --max-time 1 >/dev/null 2>&1 || [ $? -eq 4 ]
echo "== staging the package"
"$BIN/corvina-package" stage "$WORK/package" "$STATE/card.img" --session u5,917,nwp,res
if [ "$MODE" = --fail ]; then
    # The staging tool refuses a damaged package, so the damage is done on the card afterwards,
    # as a bad copy or a failing card would: one byte of the firmware image flipped, so its
    # suffix CRC no longer matches.
    cp "$WORK/package/firmware.dfu" "$WORK/firmware-damaged.dfu"
    printf '\xA5' | dd of="$WORK/firmware-damaged.dfu" bs=1 seek=4096 conv=notrunc status=none
    "$BIN/corvina-card" "$STATE/card.img" put "$WORK/firmware-damaged.dfu" /ext/update/firmware.dfu
    echo "== damaged one byte of firmware.dfu on the card"
fi

echo "== corvina-sim: boot and update"
start=$(date +%s.%N)
set +e
"$BIN/corvina-sim" --state "$STATE" --max-time 300000 --frames "$WORK/frames" --color=never \
    2>"$WORK/sim.err" | tee "$WORK/device.log"
status=${PIPESTATUS[0]}
set -e
cat "$WORK/sim.err" >&2
case $status in
    0) result="the update completed and the device reset itself" ;;
    2) result="rebooted after a fatal error" ;;
    3) result="halted after a fatal error" ;;
    4) result="device-time limit reached (the update did not finish)" ;;
    5) result="the update failed; the device shows the failure screen" ;;
    *) echo "== corvina-sim failed with status $status"; exit "$status" ;;
esac

# Key moments from the log's stage reports ("<tick> [I][UpdExecWorker] Stage N, progress P").
stage_tick() { # STAGE: tick of its first report, empty when none
    awk -v s="$1" '$2 ~ /\[UpdExec[A-Za-z]*\]$/ && $3 == "Stage" && $4 == s "," { print $1; exit }' "$WORK/device.log"
}
first=$(awk '$2 ~ /\[UpdExec[A-Za-z]*\]$/ && $3 == "Stage" { print $1; exit }' "$WORK/device.log")
done_tick=$(stage_tick 12)
error_tick=$(stage_tick 13)
moments=()
# Install pictures: five of the back panel's changes spread evenly over the install, so each row
# shows another percentage.
install_shots() { # FROM TO: device times (ms) of the back panel's pictures in between
    ls "$WORK/frames" | sed -n 's/^back_0*\([0-9]*\)\.[0-9]*ms\.png$/\1/p' |
        awk -v a="$1" -v b="$2" '$1 >= a && $1 < b'
}
if [ -n "$done_tick" ]; then
    mapfile -t shots < <(install_shots "$first" "$done_tick")
    for part in 10 30 50 70 90; do
        [ ${#shots[@]} -gt 0 ] || break
        moments+=("$((shots[${#shots[@]} * part / 100] + 1)):Installing")
    done
    moments+=("$((done_tick + 1000)):Success screen" "$((done_tick + 3500)):Restart screen")
    moments+=("$((done_tick + 5450)):Restart screen, just before the reset")
elif [ -n "$error_tick" ]; then
    moments+=("$((first + (error_tick - first) / 2)):Installing")
    moments+=("$((error_tick + 1000)):Failure screen" "$((error_tick + 4900)):Failure screen, 5 s on")
fi
if [ ${#moments[@]} -gt 0 ]; then
    "$BIN/corvina-frames" sheet "$WORK/frames" "$WORK/contact-sheet.png" "${moments[@]}"
    "$BIN/corvina-frames" gif "$WORK/frames" "$WORK/update.gif" --step 400 --shrink 2
    chmod 644 "$WORK/update.gif"
fi

wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
device=$(sed -n 's/.*device time \([0-9.]* s\).*/\1/p' "$WORK/sim.err" | tail -1)
heap=$(sed -n 's/.*heap minimum free \([0-9]*\) of \([0-9]*\) bytes.*/\1 \2/p' "$WORK/sim.err" | tail -1)
{
    echo "result: $result (corvina-sim exit $status)"
    echo "device time: $device"
    echo "wall time of the boot: $(sed -n 's/.*wall time \([0-9.]* s\).*/\1/p' "$WORK/sim.err" | tail -1) (whole demo step ${wall} s)"
    set -- $heap
    [ $# -eq 2 ] && awk -v f="$1" -v t="$2" 'BEGIN { printf "heap watermark: %d of %d bytes never used (%.1f %%)\n", f, t, 100 * f / t }'
    echo "errors in the log: $(grep -c '\[E\]' "$WORK/device.log" || true)"
    echo "pictures: $WORK/frames ($(ls "$WORK/frames" | wc -l) files)"
    [ -f "$WORK/contact-sheet.png" ] && echo "contact sheet: $WORK/contact-sheet.png"
    [ -f "$WORK/update.gif" ] && echo "animation: $WORK/update.gif"
    echo "device log: $WORK/device.log"
} > "$WORK/summary.txt"
echo "== summary"
cat "$WORK/summary.txt"

if [ "$status" -eq 0 ]; then
    echo "== after the reset: the card's /ext"
    "$BIN/corvina-card" "$STATE/card.img" ls /ext
    cmp -s "$STATE/si917-nwp.bin" "$WORK/inputs/nwp.rps" && echo "== network-processor image installed byte-exact"
    cmp -s "$STATE/si917-m4.bin" "$WORK/inputs/m4.rps" && echo "== application image installed byte-exact"
    cmp -s <(head -c 65536 "$STATE/flash.bin") "$WORK/inputs/firmware.bin" && echo "== firmware in flash at 0x08000000 byte-exact"
fi
if [ "$MODE" = --fail ]; then
    [ "$status" -eq 5 ]
else
    [ "$status" -eq 0 ]
fi
