#!/usr/bin/env bash
# The example data sets of examples/ as a new user fits them: each converges from the first
# guesses the manual gives, to values near those it was made from (a fixed ripple stands in for
# noise, so the fit lands near them, not on them).
# Usage: examples_test.sh PATH-TO-kurvalo-batch EXAMPLES-FOLDER
set -u
batch=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# name, data file, model, first guesses, further options, the values it was made from (in the
# parameters' order, the natural order of their names), the largest relative distance allowed.
# The parameter file's comment line of the names is passed over.
fit() {
    local name=$1 file=$2 model=$3 values=$4 options=$5 made=$6 within=$7
    if ! "$batch" --data "$examples/$file" --model "$model" --values "$values" $options \
        --converge --save-params "$work/p.txt" >"$work/out.txt" 2>"$work/err.txt"; then
        failed=$((failed + 1))
        echo "FAILED: $name: exit status"
        sed 's/^/  stderr: /' "$work/err.txt" | head -3
        return
    fi
    if ! grep -q '^Converged after' "$work/err.txt" \
        || ! awk -v made="$made" -v within="$within" '
            BEGIN { n = split(made, m, " ") }
            /^#/ { next }
            { k++; v = $1; d = (v - m[k]) / m[k]; if (d < 0) d = -d; if (d > within) bad = 1 }
            END { exit (k != n || bad) }' "$work/p.txt"; then
        failed=$((failed + 1))
        echo "FAILED: $name"
        sed 's/^/  stderr: /' "$work/err.txt" | head -3
        sed 's/^/  params: /' "$work/p.txt" | head -4
        return
    fi
    passed=$((passed + 1))
}

fit decay decay.txt "a * exp(-b * x) + c" "4 0.5 1" "" "5.2 0.35 0.8" 0.02
fit growth growth.txt "K / (1 + exp(-r * (x - t0)))" "1 0.5 6" "" "1.45 0.62 7.5" 0.02
fit michaelis-menten michaelis_menten.txt "Vmax * x / (Km + x)" "0.1 200" "--sey 3" \
    "0.064 212" 0.05
fit two-variables two_variables.txt "k0 * exp(-E / (8.314 * x2)) * x1^n" "40000 1e6 1.5" "" \
    "42000 3.1e6 1.4" 0.1

# The plate's long table, split by its well column: eight growth curves, each converged, each
# rate near the one they were made with; then one global fit with the rate shared, which says
# sharing it is justified.
if "$batch" --data "$examples/plate.txt" --group well --model "K / (1 + exp(-r * (x - t0)))" \
    --values "1 0.5 6" --converge --table "$work/plate.csv" 2>"$work/err.txt" \
    && awk -F, 'NR > 1 { n++; if ($3 != "converged" || $9 < 0.54 || $9 > 0.56) bad = 1 }
        END { exit (n != 8 || bad) }' "$work/plate.csv"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAILED: plate"
    head -3 "$work/plate.csv" "$work/err.txt"
fi
if "$batch" --data "$examples/plate.txt" --group well --model "K / (1 + exp(-r * (x - t0)))" \
    --values "1 0.5 6" --converge --shared r --table "$work/global.csv" 2>"$work/err.txt" \
    && grep -q '^  r = 0\.54' "$work/err.txt" \
    && awk '/^F test of sharing/ { found = 1; if ($NF + 0 < 0.05) bad = 1 } END { exit (!found || bad) }' \
        "$work/err.txt"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAILED: plate, global fit"
    cat "$work/err.txt"
fi

echo "examples: $passed passed, $failed failed"
[ "$failed" = 0 ]
