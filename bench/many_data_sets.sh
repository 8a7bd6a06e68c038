#!/usr/bin/env bash
# The time of one batch run over 2,000 data sets of 20 points each, a exp(-b x) + c with
# noise, in one long table split by its group column: on one thread and on every processor;
# beside them the start of the tool alone, 50 runs of one data set each (a process per fit),
# scipy's curve_fit of every group in one Python process where python3-scipy and
# python3-pandas are installed, and the global fit of every set with b shared on one thread.
# Usage: bench/many_data_sets.sh PATH-TO-kurvalo-batch [SETS]
set -eu
batch=$(realpath "$1")
sets=${2:-2000}
bench=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v sets="$sets" 'BEGIN {
    srand(12345)
    print "set x y"
    for (s = 1; s <= sets; ++s) {
        a = 1 + 4 * rand(); b = 0.2 + 0.8 * rand(); c = rand()
        for (i = 0; i < 20; ++i) {
            x = i * 0.25
            # Normal noise of 0.01 by the Box-Muller transform.
            noise = 0.01 * sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand())
            printf "S%d %.10g %.10g\n", s, x, a * exp(-b * x) + c + noise
        }
    }
}' > long.txt
awk 'NR > 1 && $1 == "S1" { print $2, $3 }' long.txt > one.txt

# The seconds a command takes: wall clock, and processor time (user and system) of it and its
# children, which a machine busy with other work leaves as it is.
seconds() {
    local out
    out=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2>&1; } 2>&1 ) || true
    awk -v t="$out" 'BEGIN { split(t, f, " "); printf "%.3f %.3f", f[1], f[2] + f[3] }'
}
# "W s (C s of processor), X ms a fit" for seconds "W C" of N fits.
perFit() {
    awk -v t="$1" -v n="$2" 'BEGIN { split(t, f, " ")
        printf "%s s wall (%s s processor), %.3f ms a fit wall, %.3f ms processor", f[1], f[2], 1000 * f[1] / n, 1000 * f[2] / n }'
}
fitAll() {
    "$batch" --data long.txt --group set --model "a * exp(-b * x) + c" --values "1 1 0" \
        --converge --table "table$KURVALO_THREADS.csv"
}
fitOne() {
    for k in $(seq 50); do
        "$batch" --data one.txt --model "a * exp(-b * x) + c" --values "1 1 0" --converge
    done
}

echo "$sets data sets of 20 points, $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
echo "one run, 1 thread:   $(perFit "$(KURVALO_THREADS=1 seconds fitAll)" "$sets")"
echo "one run, $(nproc) threads:  $(perFit "$(KURVALO_THREADS=$(nproc) seconds fitAll)" "$sets")"
cmp -s table1.csv "table$(nproc).csv" && echo "the tables of 1 and $(nproc) threads are the same bytes"
echo "start of the tool (--version): $(perFit "$(seconds "$batch" --version)" 1)"
echo "a process per fit (50 fits):   $(perFit "$(KURVALO_THREADS=1 seconds fitOne)" 50)"
if /usr/bin/python3 -c 'import scipy, pandas' 2> /dev/null; then
    echo "scipy curve_fit per group:     $(perFit "$(seconds /usr/bin/python3 "$bench/scipy_groups.py" long.txt)" "$sets")"
fi
# The global fit with b shared: the independent fits for its F test and the joint fit, on one
# thread, beside the independent fits alone above.
fitGlobal() {
    "$batch" --data long.txt --group set --model "a * exp(-b * x) + c" --values "1 1 0" \
        --converge --shared b --table global.csv
}
echo "global fit, b shared, 1 thread: $(perFit "$(KURVALO_THREADS=1 seconds fitGlobal)" "$sets")"
