#!/usr/bin/env bash
# kurvalo-batch when memory runs out: under every address-space cap from the smallest that
# loads the data up to one under which the run succeeds, in steps of 10 MiB, the run either
# writes every file whole or ends with "Out of memory", status 1, no file written and no
# temporary file left. A crash, an abort, a hang or any other message fails the test.
# Usage: memory_test.sh PATH-TO-kurvalo-batch
set -u
batch=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# An address-space cap means nothing to a program built with a sanitizer, which reserves
# terabytes for its shadow memory.
if grep -qaE '__(a|t|m)san_init' "$batch"; then
    echo "skipped: $batch is built with a sanitizer"
    exit 0
fi

check() { # name, condition (0 = holds), details
    if [ "$2" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1: $3"
    fi
}

# A million points of an exponential decay with noise: enough data that the chart's series
# take more memory than Qt's start, so that caps fall in every part of the run.
mkdir "$work/data" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
data=$work/data/decay.txt
awk 'BEGIN { srand(7); for (i = 0; i < 1000000; i++) { x = i * 1e-5
    printf "%.6f %.6f\n", x, 4 * exp(-0.5 * x) + 1 + 0.05 * (rand() - 0.5) } }' > "$data"
fit=(--data "$data" --formula 0 --values "4 0.4 1.2")
targets=(r.txt p.txt g.bmp g.wmf g.emf g.png g.svg g.pdf)
outputs=(--report r.txt --save-params p.txt --graph-bmp g.bmp --graph-wmf g.wmf
    --graph-emf g.emf --graph-png g.png --graph-svg g.svg --graph-pdf g.pdf)

# Runs the batch tool in folder $1 under a cap of $2 KiB with the remaining arguments; its
# status in $status, its output and errors beside the folder. The report waits in a
# temporary folder of the test's own, which must be empty again afterwards; Qt's runtime
# folder is another. Two threads, and as many allocator arenas (each reserves 64 MiB of
# address space): what a run takes then does not grow with the machine's cores.
run() {
    local folder=$1 cap=$2
    shift 2
    rm -rf "$folder" && mkdir "$folder"
    # shellcheck disable=SC2016
    (cd "$folder" && TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime KURVALO_THREADS=2 \
        MALLOC_ARENA_MAX=2 timeout 120 bash -c 'ulimit -v "$1"; shift; exec "$@"' capped \
        "$cap" "$batch" "$@" > "$folder.out" 2> "$folder.err")
    status=$?
}

# Every file of an unlimited run; the PDF differs from run to run only in its creation date.
same() { # file, reference
    if [ "${1##*.}" = pdf ]; then
        cmp -s <(LC_ALL=C grep -av CreationDate "$1") <(LC_ALL=C grep -av CreationDate "$2")
    else
        cmp -s "$1" "$2"
    fi
}
run "$work/full" unlimited "${fit[@]}" "${outputs[@]}"
check unlimited-run "$status" "status $status: $(head -c 300 "$work/full.err")"

# The smallest cap in MiB that loads the data, by bisection: a run without steps and files.
low=16
high=4096
run "$work/load" $((high * 1024)) "${fit[@]}" --iterations 0
if [ "$status" != 0 ]; then
    check load-under-cap 1 "status $status under $high MiB: $(head -c 300 "$work/load.err")"
    high=0
fi
while [ "$high" -gt 0 ] && [ $((high - low)) -gt 1 ]; do
    middle=$(((low + high) / 2))
    run "$work/load" $((middle * 1024)) "${fit[@]}" --iterations 0
    if [ "$status" = 0 ]; then high=$middle; else low=$middle; fi
done

# From there up in steps of 10 MiB until a run succeeds, at most 60 steps.
tried=""
cap=$high
for ((step = 0; high > 0 && step < 60; step++)); do
    folder=$work/run$step
    run "$folder" $((cap * 1024)) "${fit[@]}" "${outputs[@]}"
    tried="$tried $cap:$status"
    left="$(ls -A "$folder")$(ls -A "$work/tmp")"
    if [ "$status" = 0 ]; then
        complete=0
        for target in "${targets[@]}"; do
            same "$folder/$target" "$work/full/$target" || complete=1
        done
        check "success-under-$cap-MiB" "$([ "$complete" = 0 ] \
            && cmp -s "$folder.out" "$work/full.out" && [ ! -s "$folder.err" ] \
            && [ "$(find "$folder" -mindepth 1 | wc -l)" = ${#targets[@]} ] \
            && [ -z "$(ls -A "$work/tmp")" ]; echo $?)" \
            "files differ from the unlimited run's, or more files: $left"
        break
    fi
    # The load itself may still find no room where threads took more than in the trial: the
    # engine's message for a file that does not fit is the other answer to memory running out.
    message=$(cat "$folder.err")
    check "out-of-memory-under-$cap-MiB" "$([ "$status" = 1 ] && [ ! -s "$folder.out" ] \
        && { [ "$message" = "Out of memory" ] \
            || [ "$message" = "Not enough memory to load file $data" ]; } \
        && [ -z "$left" ]; echo $?)" \
        "status $status, left [$left], stderr: $(head -c 300 "$folder.err")"
    cap=$((cap + 10))
done
[ "$high" -gt 0 ] && [ "$status" != 0 ] && check "success-by-$cap-MiB" 1 "no run succeeded"

echo "caps in MiB (status):$tried"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
