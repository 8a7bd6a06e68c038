#!/usr/bin/env bash
# kurvalo-batch over many data sets of one long table holds the fits under way, not the table:
# the peak memory of 50,000 small sets stays within twice that of 5,000, and their tables are
# the tables of the sets fitted one file at a time. Skipped where /usr/bin/time is missing.
# Usage: sets_memory_test.sh PATH-TO-kurvalo-batch
set -u
case $1 in
    /*) batch=$1 ;;
    *) batch=$PWD/$1 ;;
esac
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing: no memory measured"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0

# SETS sets of 6 points of a straight line, the sets' rows together.
table() {
    awk -v sets="$1" 'BEGIN {
        print "set x y"
        for (s = 1; s <= sets; ++s)
            for (i = 0; i < 6; ++i)
                printf "S%d %d %.6g\n", s, i, (s % 7 + 1) * i + 1 + ((i * s) % 5) * 0.01
    }' > "sets$1.txt"
}
# The peak resident memory in KB of a run over the sets, its table to a file.
peak() {
    /usr/bin/time -f %M -o "peak$1.txt" "$batch" --data "sets$1.txt" --group set \
        --model "a * x + b" --values "1 0" --iterations 1 --table "table$1.csv" 2> "err$1.txt"
    local status=$?
    if [ "$status" != 0 ]; then
        echo "FAILED: $1 sets: status $status"
        sed 's/^/  stderr: /' "err$1.txt" | head -5
        failed=1
    fi
}
table 5000
table 50000
peak 5000
peak 50000
small=$(tail -n 1 peak5000.txt)
large=$(tail -n 1 peak50000.txt)
echo "peak memory: 5,000 sets $small KB, 50,000 sets $large KB"
if [ "$large" -gt $((2 * small)) ]; then
    echo "FAILED: the memory grows with the number of sets"
    failed=1
fi
# Every set has its line, and the first 5,000 lines are those of the smaller run.
[ "$(wc -l < table50000.csv)" = 50001 ] || { echo "FAILED: lines of the table"; failed=1; }
cmp -s table5000.csv <(head -n 5001 table50000.csv) || { echo "FAILED: the tables differ"; failed=1; }
[ "$failed" = 0 ]
