#!/bin/sh
# Builds every libFuzzer program of the tree and runs each for a while on a working copy of its
# seed corpus, under AddressSanitizer and UndefinedBehaviorSanitizer together.
#   scripts/fuzz.sh [seconds] [fuzzer...]     default: 60 seconds each, every fuzzer
#   FUZZ_JOBS=n     runs n fuzzers at once (default 1)
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#
# Conventions, so that a new fuzzer joins without a change here:
#   - A fuzzer is a CMake executable target named fuzz_<what>, defined when VELA_FUZZ is on (the
#     top-level CMakeLists.txt then builds the whole tree with clang's coverage, ASan and UBSan,
#     so every library the fuzzer links is instrumented; link the target with -fsanitize=fuzzer).
#   - Its seed corpus is the folder corpus/fuzz_<what>/ anywhere in the source tree, usually next
#     to the harness, kept in the repository. A symbolic link there may share another fuzzer's
#     corpus. A fuzzer without one is reported and not run.
#   - Add a CTest entry running the fuzzer with -runs=0 on its corpus, so the build with
#     VELA_FUZZ keeps the seeds passing.
# Findings land in $FUZZ_BUILD_DIR/findings/<fuzzer>/, each run's log in
# $FUZZ_BUILD_DIR/findings/<fuzzer>.log; the summary line gives executions, coverage and corpus.
# New inputs stay in $FUZZ_BUILD_DIR/corpus/<fuzzer>; the repository's seeds are not changed.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift
JOBS=${FUZZ_JOBS:-1}

case $SECONDS_EACH in
'' | *[!0-9]*)
    echo "fuzz.sh: the first argument is the seconds per fuzzer, not '$SECONDS_EACH'" >&2
    exit 2
    ;;
esac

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

# Every target named fuzz_*, whichever generator made the build files.
ALL=$(cmake --build "$BUILD" --target help |
    sed -n -e 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\)$/\1/p' -e 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' |
    sort -u)
if [ -z "$ALL" ]; then
    echo "fuzz.sh: the build defines no fuzz_* target" >&2
    exit 2
fi
FUZZERS=${*:-$ALL}
for fuzzer in $FUZZERS; do
    if ! printf '%s\n' "$ALL" | grep -qx -- "$fuzzer"; then
        echo "fuzz.sh: no fuzzer named '$fuzzer'; known:" $ALL >&2
        exit 2
    fi
done

mkdir -p "$BUILD/findings"
# shellcheck disable=SC2086
if ! cmake --build "$BUILD" --target $FUZZERS -j "${FUZZ_BUILD_JOBS:-4}" >"$BUILD/findings/build.log" 2>&1; then
    tail -n 30 "$BUILD/findings/build.log" >&2
    echo "fuzz.sh: the build failed, see $BUILD/findings/build.log" >&2
    exit 2
fi

# The seed folder of a fuzzer, or nothing.
corpus_of() {
    find "$ROOT" \( -path "$ROOT/build*" -o -path "$ROOT/.git" -o -path "$ROOT/third_party" \) \
        -prune -o -path "*/corpus/$1" -print | head -n 1
}

program_of() {
    for dir in "$BUILD/bin" "$BUILD/tests" "$BUILD"; do
        if [ -x "$dir/$1" ]; then
            echo "$dir/$1"
            return
        fi
    done
    find "$BUILD" -type f -name "$1" -perm -u+x | head -n 1
}

run_one() {
    fuzzer=$1
    seeds=$(corpus_of "$fuzzer")
    program=$(program_of "$fuzzer")
    if [ -z "$seeds" ] || [ ! -d "$seeds" ]; then
        echo "fuzz.sh: $fuzzer has no corpus/$fuzzer folder in the tree: not run"
        return 1
    fi
    if [ -z "$program" ]; then
        echo "fuzz.sh: $fuzzer was not built"
        return 1
    fi
    work="$BUILD/corpus/$fuzzer"
    findings="$BUILD/findings/$fuzzer"
    log="$BUILD/findings/$fuzzer.log"
    mkdir -p "$work" "$findings"
    find "$seeds/" -maxdepth 1 -type f -exec cp -n {} "$work/" \;
    echo "fuzz.sh: $fuzzer for ${SECONDS_EACH}s (seeds: ${seeds#"$ROOT"/})"
    result=0
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        VELA_TEST_TMP="$BUILD/tmp/$fuzzer" \
        "$program" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=25 \
        -artifact_prefix="$findings/" "$work" >"$log" 2>&1; then
        echo "fuzz.sh: $fuzzer FOUND something, see $log and $findings/"
        result=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    echo "fuzz.sh: $fuzzer: ${execs:-?} executions (${rate:-?}/s), ${cov:-cov: ?}," \
        "corpus $(ls "$work" | wc -l) inputs, findings $(ls "$findings" | wc -l)"
    return $result
}

rm -f "$BUILD/findings/.failed"
status=0
running=0
for fuzzer in $FUZZERS; do
    mkdir -p "$BUILD/tmp/$fuzzer"
    if [ "$JOBS" -le 1 ]; then
        run_one "$fuzzer" || status=1
        continue
    fi
    (run_one "$fuzzer" || touch "$BUILD/findings/.failed") &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait
        running=0
    fi
done
wait
if [ -e "$BUILD/findings/.failed" ]; then
    rm -f "$BUILD/findings/.failed"
    status=1
fi
exit $status
