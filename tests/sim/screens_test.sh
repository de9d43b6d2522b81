#!/usr/bin/env bash
# The update screens through corvina-sim: a hand-made package (screens_fixture.py, none of the
# project's package tools) installs with the screens following it; the success screen stays 2.5 s
# and the restart screen 3 s before the reset, measured from the panel pictures; the heap keeps
# more than 75 % free; a power cut in the middle of the demo package's install and a second boot
# complete the update on screen; with the fonts gone from /ext the screens still switch; with the
# images and animations gone the error image shows.
set -u
BIN=$1
WORK=$2
HERE=$(cd "$(dirname "$0")" && pwd)
FIX="python3 $HERE/screens_fixture.py"
SIM="$BIN/corvina-sim"
CARD="$BIN/corvina-card"
rm -rf "$WORK" && mkdir -p "$WORK"
fail() { echo "FAIL: $*"; exit 1; }

$FIX package "$WORK/pkg" || fail "the fixture made no package"

factory() { # STATE: a factory-fresh board (one short boot makes its card)
    "$SIM" --state "$1" --max-time 1 >/dev/null 2>&1
    [ $? -eq 4 ] || fail "the factory boot of $1 did not end at its time limit"
}
stage() { # STATE: the hand-made package on its card, with the pointer and session files
    for f in firmware.dfu nwp.rps m4.rps resources.tar stage.bin manifest.json; do
        "$CARD" "$1/card.img" put "$WORK/pkg/$f" "/ext/handmade_pkg/$f" >/dev/null || fail "put $f"
    done
    printf '/ext/handmade_pkg/manifest.json' >"$WORK/pointer"
    printf '{"do_update_u5_firmware":true,"do_update_917_firmware":true,"do_update_917_radio_stack":true,"do_update_resources":true}' >"$WORK/session"
    "$CARD" "$1/card.img" put "$WORK/pointer" /ext/.sys_update.txt >/dev/null || fail "pointer"
    "$CARD" "$1/card.img" put "$WORK/session" /ext/.update_session.json >/dev/null || fail "session"
}
stage_tick() { # LOG STAGE: tick of the first report of the stage
    awk -v s="$2" '$2 ~ /\]\[UpdExec/ && $3 == "Stage" && $4 == s "," { print $1; exit }' "$1"
}
end_ms() { # SUMMARY: device time at the end of the run in ms
    sed -n 's/.*device time \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' "$1" | sed 's/^0*//'
}
# Pictures of a panel: "<ms> <digest> <lit box>" a line.
shots() { $FIX panels "$1" "$2" | awk '{ $1 = int($1 / 1000); print }'; }

# ---- A whole update of the hand-made package
A="$WORK/a"
factory "$A"
stage "$A"
"$SIM" --state "$A" --max-time 120000 --frames "$WORK/a_frames" --frames-scale 1 >"$WORK/a.log" 2>"$WORK/a.err"
[ $? -eq 0 ] || fail "the hand-made update did not end in the device's reset: $(cat "$WORK/a.err")"
grep -q '\[E\]' "$WORK/a.log" && fail "the successful update logged errors: $(grep '\[E\]' "$WORK/a.log")"
cmp -s <(head -c "$(stat -c %s "$WORK/pkg/firmware.bin")" "$A/flash.bin") "$WORK/pkg/firmware.bin" || fail "flash"
cmp -s "$A/si917-nwp.bin" "$WORK/pkg/nwp.rps" || fail "network-processor image"
cmp -s "$A/si917-m4.bin" "$WORK/pkg/m4.rps" || fail "application image"
"$CARD" "$A/card.img" get /ext/handmade/hello.txt "$WORK/hello.txt" >/dev/null &&
    [ "$(cat "$WORK/hello.txt")" = "made by hand" ] || fail "the resources were not unpacked"

first=$(stage_tick "$WORK/a.log" 1)
done_tick=$(stage_tick "$WORK/a.log" 12)
end=$(end_ms "$WORK/a.err")
[ -n "$first" ] && [ -n "$done_tick" ] && [ -n "$end" ] || fail "no stage reports in the log"
for panel in back front; do
    shots "$WORK/a_frames" $panel >"$WORK/a_$panel.txt"
    # The install screen follows the reports: several different pictures while installing.
    installs=$(awk -v a="$first" -v b="$done_tick" '$1 >= a && $1 < b { print $2 }' "$WORK/a_$panel.txt" | sort -u | wc -l)
    [ "$installs" -ge 5 ] || fail "$panel: only $installs different install pictures"
    # After Completed: the success screen is still (one picture), the restart screen's spinner
    # turns until the reset. The longest still time after Completed is the success screen.
    read -r success restart < <(awk -v d="$done_tick" '$1 >= d { if (prev != "" && $1 - prev > gap) { gap = $1 - prev; s = prev; r = $1 } prev = $1 } END { print s, r }' "$WORK/a_$panel.txt")
    [ -n "$success" ] || fail "$panel: no pictures after Completed"
    shown=$((restart - success))
    [ "$shown" -ge 2450 ] && [ "$shown" -le 2550 ] || fail "$panel: success screen shown for $shown ms"
    [ $((success - done_tick)) -le 400 ] || fail "$panel: the success screen came $((success - done_tick)) ms after Completed"
    restart_for=$((end - restart))
    [ "$restart_for" -ge 2950 ] && [ "$restart_for" -le 3100 ] || fail "$panel: restart screen shown for $restart_for ms"
    frames=$([ $panel = back ] && echo 12 || echo 8)
    turns=$(awk -v r="$restart" '$1 >= r { print $2 }' "$WORK/a_$panel.txt" | sort -u | wc -l)
    [ "$turns" -eq "$frames" ] || fail "$panel: the spinner showed $turns pictures, not its $frames frames"
    echo "$panel: success screen $shown ms, restart screen $restart_for ms, $installs install pictures"
done

# The heap's lowest free space over the whole update with the GUI.
read -r free total < <(sed -n 's/.*heap minimum free \([0-9]*\) of \([0-9]*\) bytes.*/\1 \2/p' "$WORK/a.err")
[ $((free * 100)) -gt $((total * 75)) ] || fail "heap minimum free $free of $total"
awk -v f="$free" -v t="$total" 'BEGIN { printf "heap minimum free %d of %d bytes (%.1f %%)\n", f, t, 100 * f / t }'

# ---- A power cut in the middle of the demo's install, then the next boot on the same folder
B="$WORK/b"
factory "$B"
mkdir -p "$WORK/demo_in"
head -c 65536 /dev/zero | tr '\0' '\132' >"$WORK/demo_in/firmware.bin"
head -c 49152 /dev/zero | tr '\0' '\133' >"$WORK/demo_in/nwp.rps"
head -c 32768 /dev/zero | tr '\0' '\134' >"$WORK/demo_in/m4.rps"
cp -r "$HERE/../../demo/resources" "$WORK/demo_in/resources"
cp -r "$BIN/../assets/apps_assets" "$WORK/demo_in/resources/"
"$BIN/corvina-package" build --out "$WORK/demo_pkg" --firmware 0x08000000:"$WORK/demo_in/firmware.bin" \
    --nwp "$WORK/demo_in/nwp.rps" --m4 "$WORK/demo_in/m4.rps" --resources "$WORK/demo_in/resources" \
    >/dev/null || fail "the demo package was not built"
"$BIN/corvina-package" stage "$WORK/demo_pkg" "$B/card.img" --session u5,917,nwp,res >/dev/null ||
    fail "the demo package was not staged"
# Where the demo's install runs: a first boot without a cut on a copy of the folder.
cp -r "$B" "$WORK/b0"
"$SIM" --state "$WORK/b0" --max-time 120000 >"$WORK/b0.log" 2>/dev/null
[ $? -eq 0 ] || fail "the demo package did not install"
cut=$((($(stage_tick "$WORK/b0.log" 1) + $(stage_tick "$WORK/b0.log" 12)) / 2))
"$SIM" --state "$B" --max-time "$cut" --frames "$WORK/b1_frames" --frames-scale 1 >"$WORK/b1.log" 2>/dev/null
[ $? -eq 4 ] || fail "the cut run did not end at $cut ms"
grep -qF "Stage 12," "$WORK/b1.log" && fail "the update completed before the cut at $cut ms"
"$SIM" --state "$B" --max-time 120000 --frames "$WORK/b2_frames" --frames-scale 1 >"$WORK/b2.log" 2>"$WORK/b2.err"
[ $? -eq 0 ] || fail "the boot after the cut did not complete the update: $(cat "$WORK/b2.err")"
cmp -s "$B/si917-m4.bin" "$WORK/demo_in/m4.rps" || fail "application image after the cut"
cmp -s <(head -c 65536 "$B/flash.bin") "$WORK/demo_in/firmware.bin" || fail "flash after the cut"
b_done=$(stage_tick "$WORK/b2.log" 12)
shots "$WORK/b2_frames" back >"$WORK/b2_back.txt"
[ "$(awk -v d="$b_done" '$1 < d { print $2 }' "$WORK/b2_back.txt" | sort -u | wc -l)" -ge 5 ] ||
    fail "the second boot's install was not on screen"
[ "$(awk -v d="$b_done" '$1 >= d { print $2 }' "$WORK/b2_back.txt" | sort -u | wc -l)" -ge 13 ] ||
    fail "the second boot showed no success and restart screens"
echo "power cut at $cut ms: the next boot completed at $b_done ms"

# ---- Fonts missing on /ext: the compiled-in fonts draw, the screens still switch
C="$WORK/c"
factory "$C"
for f in tarn_regular_5 tarn_regular_7 tarn_regular_9 tarn_bold_10 tarn_regular_14; do
    "$CARD" "$C/card.img" rm "/ext/apps_assets/shared/fonts/$f.font" >/dev/null || fail "rm $f"
done
stage "$C"
"$CARD" "$C/card.img" rm /ext/handmade_pkg/firmware.dfu >/dev/null || fail "rm firmware.dfu"
"$SIM" --state "$C" --max-time 60000 --frames "$WORK/c_frames" --frames-scale 1 >"$WORK/c.log" 2>/dev/null
[ $? -eq 5 ] || fail "without fonts and firmware file the run should end on the failure screen"
shots "$WORK/c_frames" back >"$WORK/c_back.txt"
c_error=$(stage_tick "$WORK/c.log" 13)
[ "$(awk -v e="$c_error" '$1 > 0 && $1 < e' "$WORK/c_back.txt" | wc -l)" -ge 1 ] || fail "no install screen without fonts"
[ "$(awk -v e="$c_error" '$1 >= e' "$WORK/c_back.txt" | wc -l)" -ge 1 ] || fail "no failure screen without fonts"
[ "$(tail -1 "$WORK/c_back.txt" | cut -d' ' -f3-)" != "-" ] || fail "the failure screen without fonts is dark"

# ---- Images and animations missing: the 9 x 9 error image takes their place
D="$WORK/d"
factory "$D"
for f in images/checkmark_front_8x8.image images/checkmark_back_11x11.image \
         animations/spinner_front_8x8.anim animations/spinner_back_16x16.anim; do
    "$CARD" "$D/card.img" rm "/ext/apps_assets/shared/$f" >/dev/null || fail "rm $f"
done
stage "$D"
"$SIM" --state "$D" --max-time 120000 --frames "$WORK/d_frames" --frames-scale 1 >"$WORK/d.log" 2>/dev/null
[ $? -eq 0 ] || fail "the update without images and animations did not complete"
d_done=$(stage_tick "$WORK/d.log" 12)
shots "$WORK/d_frames" back >"$WORK/d_back.txt"
# Success then restart, both still now (no spinner): the last picture before the 2.5 s gap and the
# last picture of all. The icon sits above the heading: a 9 x 9 box on the back panel.
read -r d_success d_restart < <(awk -v d="$d_done" '$1 >= d { if (prev != "" && $1 - prev > gap) { gap = $1 - prev; s = prev; r = $1 } prev = $1 } END { print s, r }' "$WORK/d_back.txt")
[ -n "$d_success" ] || fail "no success screen without images"
for t in "$d_success" "$(tail -1 "$WORK/d_back.txt" | cut -d' ' -f1)"; do
    png=$(ls "$WORK/d_frames" | grep "^back_$(printf '%08d' "$t")\." | head -1)
    read -r x0 y0 x1 y1 < <($FIX box "$WORK/d_frames/$png" 0 0 160 38)
    [ $((x1 - x0 + 1)) -eq 9 ] && [ $((y1 - y0 + 1)) -eq 9 ] ||
        fail "back $png: the icon is $((x1 - x0 + 1)) x $((y1 - y0 + 1)), not the 9 x 9 error image"
done
echo "screens checks passed"
