#!/bin/sh
# Builds the update package's libFuzzer programs (clang, ASan and UBSan) and runs each for a given
# number of seconds on a working copy of its corpus.
#   scripts/fuzz.sh [seconds] [fuzzer...]     default: 180 seconds, every fuzzer
# Findings land in build-fuzz/findings/<fuzzer>/; the summary line of each run gives its executions.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_EACH=${1:-180}
[ $# -gt 0 ] && shift
FUZZERS=${*:-fuzz_manifest fuzz_dfu_file fuzz_session}

need=""
command -v clang++ >/dev/null 2>&1 || need="$need clang"
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need="$need libclang-rt-14-dev"
if [ -n "$need" ]; then
    echo "fuzz.sh: installing$need"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get install -y $need
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" --target $FUZZERS -j2

corpus_of() {
    case $1 in
    fuzz_manifest) echo "$ROOT/lib/toolbox/update_lib/fuzz/corpus/manifest" ;;
    fuzz_dfu_file) echo "$ROOT/lib/toolbox/update_lib/fuzz/corpus/dfu" ;;
    fuzz_session) echo "$ROOT/applications/system/updater/session/fuzz/corpus" ;;
    *) echo "fuzz.sh: no corpus known for $1" >&2; exit 2 ;;
    esac
}

status=0
for fuzzer in $FUZZERS; do
    work="$BUILD/corpus/$fuzzer"
    findings="$BUILD/findings/$fuzzer"
    mkdir -p "$work" "$findings"
    cp -n "$(corpus_of "$fuzzer")"/* "$work"/ 2>/dev/null || true
    log="$BUILD/findings/$fuzzer.log"
    echo "fuzz.sh: $fuzzer for ${SECONDS_EACH}s"
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$BUILD/bin/$fuzzer" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
        status=1
        echo "fuzz.sh: $fuzzer FOUND something, see $log and $findings/"
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz.sh: $fuzzer: ${execs:-?} executions (${rate:-?}/s), $cov, corpus $(ls "$work" | wc -l) inputs, findings $(ls "$findings" | wc -l)"
done
exit $status
