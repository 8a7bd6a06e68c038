#!/usr/bin/env bash
# A run over many data sets split into four shards under GNU parallel, as a scheduler's job
# array splits it: the shards' tables one after another are the table of one run, byte for
# byte. Skipped (status 77) where GNU parallel is missing.
# Usage: shard_test.sh PATH-TO-kurvalo-batch
set -u
case $1 in
    /*) batch=$1 ;;
    *) batch=$PWD/$1 ;;
esac
if ! command -v parallel > /dev/null || ! parallel --version 2> /dev/null | grep -q 'GNU parallel'; then
    echo "SKIPPED: GNU parallel is missing"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 50 data sets of 20 points each in one long table, named "S1".."S50"; one whose y are all the
# same fits with an undefined r^2, and one with a single row fails: both are lines as any other.
awk 'BEGIN {
    print "set x y"
    for (s = 1; s <= 50; ++s)
        for (i = 0; i < (s == 17 ? 1 : 20); ++i) {
            x = i * 0.25
            y = (s == 33) ? 1 : (1 + s / 10) * exp(-0.5 * x) + 0.2 + 0.01 * sin(s * 13 + i * 7)
            printf "S%d %.10g %.10g\n", s, x, y
        }
}' > long.txt
fit() {
    "$batch" --data long.txt --group set --model "a * exp(-b * x) + c" --values "1 1 0" --converge "$@"
}

KURVALO_THREADS=2 fit --table one.csv 2> one.err
status=$?
parallel --keep-order --jobs 4 "KURVALO_THREADS=1 $(printf '%q' "$batch") --data long.txt --group set \
    --model 'a * exp(-b * x) + c' --values '1 1 0' --converge --shard {}/4 2> /dev/null" \
    ::: 1 2 3 4 > shards.csv
failed=0
if [ "$status" != 4 ] || [ "$(wc -l < one.csv)" != 51 ] || ! grep -q '^S17,1,failed' one.csv; then
    echo "FAILED: one run (status $status)"
    failed=1
fi
if ! cmp -s one.csv shards.csv; then
    echo "FAILED: the shards' tables differ from the table of one run"
    diff one.csv shards.csv | head -5
    failed=1
fi
# Each shard alone: the header in the first only, its lines a contiguous block of one run's.
for k in 1 2 3 4; do
    fit --shard "$k/4" > "part$k.csv" 2> /dev/null
done
if ! cat part1.csv part2.csv part3.csv part4.csv | cmp -s - one.csv \
    || [ "$(grep -c '^name,' part2.csv)" != 0 ]; then
    echo "FAILED: the shards run one by one"
    failed=1
fi
[ "$failed" = 0 ] && echo "shards: passed"
exit $failed
