#!/usr/bin/env bash
# Many data sets, whole processes side by side: the batch tool's independent fits of SETS data
# sets of 20 points (a exp(-b x) + c with noise, one long table split by its group column,
# --converge, exact derivatives of the typed formula), scipy's curve_fit per pandas group in
# one Python process (bench/scipy_groups.py) and R's nls in a loop over split in one Rscript
# process (bench/r_nls_groups.R); then the tool's global fit of data whose rate b is truly
# common to every set (--shared b). The runs take turns, ROUNDS times, the order of the turn
# changing from round to round, so that a change of the machine's load falls on all of them
# alike; printed are each one's median wall time and the medians of the ratios of each round.
# scipy and R are left out where python3-scipy and python3-pandas, or Rscript, are missing.
# Usage: bench/paired_groups.sh PATH-TO-kurvalo-batch [SETS] [ROUNDS]
set -eu
batch=$(realpath "$1")
sets=${2:-10000}
rounds=${3:-5}
bench=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The independent sets: each its own a, b and c. The shared sets: b = 0.5 in every one.
for kind in independent shared; do
    awk -v sets="$sets" -v kind="$kind" 'BEGIN {
        srand(12345)
        print "set x y"
        for (s = 1; s <= sets; ++s) {
            a = 1 + 4 * rand(); b = 0.2 + 0.8 * rand(); c = rand()
            if (kind == "shared")
                b = 0.5
            for (i = 0; i < 20; ++i) {
                x = i * 0.25
                noise = 0.01 * sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand())
                printf "S%d %.10g %.10g\n", s, x, a * exp(-b * x) + c + noise
            }
        }
    }' > "$kind.txt"
done

# Each run as a script of its own, so that its processor time is measured with its children's.
cat > kurvalo.sh <<END
"$batch" --data independent.txt --group set --model "a * exp(-b * x) + c" --values "1 1 0" \\
    --converge --table table.csv
END
cat > global.sh <<END
"$batch" --data shared.txt --group set --model "a * exp(-b * x) + c" --values "1 1 0" \\
    --converge --shared b --table global.csv
END
echo "/usr/bin/python3 '$bench/scipy_groups.py' independent.txt" > scipy.sh
echo "Rscript '$bench/r_nls_groups.R' independent.txt" > rnls.sh

runs=(kurvalo global)
/usr/bin/python3 -c 'import scipy, pandas' 2> /dev/null && runs+=(scipy)
command -v Rscript > /dev/null && runs+=(rnls)

# The wall seconds of a run and the processor seconds (user and system) of it and its children,
# which a machine busy with other work leaves as they are; its output thrown away.
seconds() {
    /usr/bin/time -f '%e %U %S' -o time.txt "$@" > /dev/null 2>&1 || true
    tail -n 1 time.txt | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$sets data sets of 20 points, $(nproc) processors, KURVALO_THREADS ${KURVALO_THREADS:-unset}, load $(cut -d' ' -f1 /proc/loadavg), $rounds rounds"
for round in $(seq "$rounds"); do
    # Each round starts with another run of the list.
    count=${#runs[@]}
    for k in $(seq 0 $((count - 1))); do
        run=${runs[$(((k + round) % count))]}
        seconds bash "$run.sh" >> "$run.times"
    done
done
for run in "${runs[@]}"; do
    echo "$run: median $(cut -d' ' -f1 "$run.times" | median) s wall, $(cut -d' ' -f2 "$run.times" | median) s processor (rounds, wall: $(cut -d' ' -f1 "$run.times" | tr '\n' ' '))"
done
for other in scipy rnls; do
    [ -f "$other.times" ] || continue
    wall=$(paste -d' ' "$other.times" kurvalo.times | awk '{ print $1 / $3 }' | median)
    processor=$(paste -d' ' "$other.times" kurvalo.times | awk '{ print $2 / $4 }' | median)
    echo "$other / kurvalo: medians of the rounds' ratios $wall wall, $processor processor"
done
