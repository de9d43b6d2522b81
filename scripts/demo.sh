#!/usr/bin/env bash
# The main job: build the default package, stage it on a fresh card, run the update.
set -euo pipefail
BUILD=${1:-build}
if [ ! -x "$BUILD/bin/corvina-sim" ]; then
    echo "corvina-sim is not built yet in this tree: the simulated device cannot run the update." >&2
    exit 1
fi
exec "$BUILD/bin/corvina-sim" "$@"
