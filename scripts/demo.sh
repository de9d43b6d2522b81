#!/usr/bin/env bash
# The main job: the simulated device boots on a fresh state folder and shows its log.
set -euo pipefail
BUILD=${1:-build}
STATE="$BUILD/demo-state"
rm -rf "$STATE"
mkdir -p "$STATE"
echo "== corvina-sim on a fresh board ($STATE)"
set +e
"$BUILD/bin/corvina-sim" --state "$STATE" --max-time 3000
status=$?
set -e
case $status in
    0) echo "== result: the device reset itself" ;;
    2) echo "== result: rebooted after a fatal error" ;;
    3) echo "== result: halted after a fatal error" ;;
    4) echo "== result: device-time limit reached (the device is idle after start-up)" ;;
    *) echo "== result: corvina-sim failed with status $status"; exit "$status" ;;
esac
