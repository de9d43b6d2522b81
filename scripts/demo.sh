#!/usr/bin/env bash
# The main job: build the default package from the inputs in demo/, stage it on a fresh card,
# boot the simulated device, run the update and show the device log and a summary.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/bin"
WORK="$BUILD/demo"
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

echo "== building the default package"
"$BIN/corvina-package" build --out "$WORK/package" --firmware 0x08000000:"$WORK/inputs/firmware.bin" \
    --nwp "$WORK/inputs/nwp.rps" --m4 "$WORK/inputs/m4.rps" --resources demo/resources \
    --name "Corvina demo update"
echo "== staging it on a fresh 1 GiB card"
"$BIN/corvina-card" "$STATE/card.img" format --size 1G
"$BIN/corvina-package" stage "$WORK/package" "$STATE/card.img" --session u5,917,nwp,res

echo "== corvina-sim: boot and update"
set +e
"$BIN/corvina-sim" --state "$STATE" --run-update --max-time 300000 --frames "$WORK/frames" |
    tee "$WORK/device.log"
status=${PIPESTATUS[0]}
set -e
case $status in
    0) result="the update completed and the device reset itself" ;;
    2) result="rebooted after a fatal error" ;;
    3) result="halted after a fatal error" ;;
    4) result="device-time limit reached (the update did not finish)" ;;
    *) echo "== corvina-sim failed with status $status"; exit "$status" ;;
esac
echo "== result: $result"
echo "== pictures of the displays: $WORK/frames ($(ls "$WORK/frames" | wc -l) files)"
if [ "$status" -eq 0 ]; then
    echo "== after the reset: the card's /ext"
    "$BIN/corvina-card" "$STATE/card.img" ls /ext
    cmp -s "$STATE/si917-nwp.bin" "$WORK/inputs/nwp.rps" && echo "== network-processor image installed byte-exact"
    cmp -s "$STATE/si917-m4.bin" "$WORK/inputs/m4.rps" && echo "== application image installed byte-exact"
    cmp -s <(head -c 65536 "$STATE/flash.bin") "$WORK/inputs/firmware.bin" && echo "== firmware in flash at 0x08000000 byte-exact"
fi
[ "$status" -eq 0 ]
