#!/usr/bin/env bash
# kurvalo-batch from the outside: exit statuses, what is printed and which files are written.
# Usage: batch_test.sh PATH-TO-kurvalo-batch
set -u
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
passed=0
failed=0

check() { # name, expected status, actual status, extra condition (0 = holds)
    if [ "$2" = "$3" ] && [ "$4" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1 (status $3, expected $2)"
        sed 's/^/  stderr: /' err.txt 2>/dev/null | head -5
    fi
}

printf '1 1\n2 3\n3 5\n' > line.txt
printf '1 0 0\n2 0 0\n' > two.txt
printf '1 1\n2 3\n' > short.txt
printf '1 x\n' > bad.txt

# --list-formulas: index, tab, text.
"$batch" --list-formulas > out.txt 2> err.txt
check list-formulas 0 $? $([ "$(wc -l < out.txt)" = 15 ] && grep -qxF "$(printf '1\ta*x + b')" out.txt; echo $?)

# The straight line: two steps, report printed, files written with CR LF.
"$batch" --data line.txt --formula 1 --values "0 0" --iterations 2 --report rep.txt \
    --save-params par.txt > out.txt 2> err.txt
check two-steps 0 $? $(grep -qxF 'p1=      2.000000 +/-       0.000000; p=          0' out.txt \
    && [ "$(wc -l < out.txt)" = 18 ] && [ "$(head -c 20 rep.txt | od -c | grep -c '\\r  \\n')" = 1 ] \
    && [ "$(cat par.txt)" = "$(printf '2 0 0\r\n-1 0 0\r')" ]; echo $?)
cmp -s <(tr -d '\r' < rep.txt) out.txt
check report-file-matches-output 0 $? 0

# Tab-delimited report and a parameter file.
"$batch" --data line.txt --formula 1 --params two.txt --tab > out.txt 2> err.txt
check tab 0 $? $(grep -qP '^RMS Error =\t' out.txt; echo $?)

# No iteration: the empty report, status 0.
"$batch" --data line.txt --formula 1 --iterations 0 > out.txt 2> err.txt
check no-iteration 0 $? $([ ! -s out.txt ]; echo $?)

# Errors of the fit or of a file: the engine's message, status 1, nothing printed or written.
for case_ in "unknown-formula|--formula 15|Illegal FormulaIndex" \
    "missing-file|--formula 1 --data nofile.txt|Cannot open file nofile.txt" \
    "bad-file|--formula 1 --data bad.txt|Illegal format of the file bad.txt" \
    "bad-params|--formula 1 --params line.txt|Illegal format of the file line.txt" \
    "not-suitable|--formula 13|The formula is not suitable for the data." \
    "no-df|--formula 1 --data short.txt|Floating point division by zero"; do
    IFS='|' read -r name args message <<< "$case_"
    rm -f rep.txt par.txt
    # shellcheck disable=SC2086
    "$batch" --data line.txt $args --report rep.txt --save-params par.txt > out.txt 2> err.txt
    check "$name" 1 $? $([ ! -s out.txt ] && [ ! -e rep.txt ] && [ ! -e par.txt ] \
        && [ "$(cat err.txt)" = "$message" ]; echo $?)
done

# A later iteration that fails: status 1, no report and no file, although the first two steps
# succeeded (the exponential decay moves out of range at the third).
printf '1 1\n2 3\n3 5\n4 6\n' > four.txt
"$batch" --data four.txt --formula 0 --values "1 1 0" --iterations 2 > /dev/null 2>&1
first=$?
rm -f rep.txt
"$batch" --data four.txt --formula 0 --values "1 1 0" --iterations 3 --report rep.txt \
    > out.txt 2> err.txt
check later-step-fails 1 $? $([ "$first" = 0 ] && [ ! -s out.txt ] && [ ! -e rep.txt ] \
    && [ "$(cat err.txt)" = "Calculation error" ]; echo $?)

# The data chart as pictures, where the build draws charts.
"$batch" --data line.txt --formula 1 --values "0 0" --graph-bmp g.bmp --graph-wmf g.wmf \
    --graph-emf g.emf > out.txt 2> err.txt
status=$?
if grep -q 'draws no charts' err.txt; then
    check graphs-refused 2 "$status" 0
else
    check graphs 0 "$status" $([ "$(head -c 2 g.bmp)" = BM ] \
        && [ "$(od -An -tx1 -N4 g.wmf | tr -d ' ')" = d7cdc69a ] \
        && [ "$(dd if=g.emf bs=1 skip=40 count=4 2>/dev/null)" = " EMF" ]; echo $?)
fi

# Bad usage: status 2 and the usage text.
for args in "--bogus" "--data" "--data line.txt --formula x" "--data line.txt --formula 1 --values '1'" \
    "--data line.txt --formula 1 --values '1 2 3'" "--data line.txt" "--data line.txt --formula 1 --relax abc" \
    "--data line.txt --formula 1 --iterations -1" "--data line.txt --formula 1 --xtrans '0 0'"; do
    eval "\"$batch\" $args" > out.txt 2> err.txt
    check "usage: $args" 2 $? $(grep -q '^Usage:' err.txt; echo $?)
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
