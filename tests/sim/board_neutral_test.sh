#!/usr/bin/env bash
# The archives of the system's code name no symbol of the host board: simulator (sim_*),
# peripheral models (model_*) or the host linker's image start. Prints every offender.
set -u
[ $# -gt 0 ] || { echo "FAIL: no archives given"; exit 1; }
status=0
for archive in "$@"; do
    [ -f "$archive" ] || { echo "FAIL: $archive is missing"; status=1; continue; }
    found=$(nm -u "$archive" 2>/dev/null | awk '$1 == "U" { print $2 }' |
            grep -E '^(sim_|model_|__executable_start$)' | sort -u)
    if [ -n "$found" ]; then
        echo "FAIL: $(basename "$archive") refers to the host board:" $found
        status=1
    fi
done
[ $status -eq 0 ] && echo "$# archives, none refers to the host board"
exit $status
