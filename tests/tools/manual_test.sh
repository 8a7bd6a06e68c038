#!/usr/bin/env bash
# The manual pages: every option the batch tool's --help lists is an item of the OPTIONS section
# of kurvalo-batch(1), and both pages render without a warning.
# Usage: manual_test.sh PATH-TO-kurvalo-batch FOLDER-OF-THE-PAGES (build/man, made from the guide)
set -u
batch=$1
pages=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, condition (0 = holds)
    if [ "$2" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1"
    fi
}

# The options of the help: every word that starts with "--" and a letter ("--graph-bmp|wmf"
# gives "--graph-bmp"; the rest of that family is listed one by one below it), and the short
# ones after a blank ("-b" in "exp(-b * x)" is no option).
if ! "$batch" --help > "$work/help.txt"; then
    echo "FAILED: kurvalo-batch --help"
    exit 1
fi
{
    grep -oE '(^|[ [(,])--[a-z][a-z-]*' "$work/help.txt"
    grep -oE ' -[a-z]\b' "$work/help.txt"
} | sed -E 's/^[ [(,]//' | sort -u > "$work/options.txt"
check "--help lists options" $([ "$(wc -l < "$work/options.txt")" -ge 30 ]; echo $?)

# The items of the page's OPTIONS section: the line after each .TP or .TQ, its "\-" read as "-".
awk '/^\.SH /{ inside = ($2 == "OPTIONS") } inside && item { print } { item = /^\.T[PQ]/ }' \
    "$pages/kurvalo-batch.1" | sed 's/\\-/-/g' > "$work/items.txt"
while read -r option; do
    check "kurvalo-batch(1) describes $option" \
        $(grep -qE -- "(^|[ \"])$option(\$|[ \",])" "$work/items.txt"; echo $?)
done < "$work/options.txt"

for page in kurvalo kurvalo-batch; do
    groff -man -Tutf8 -ww "$pages/$page.1" > /dev/null 2> "$work/warnings.txt"
    check "$page(1) renders without warnings" $([ $? = 0 ] && [ ! -s "$work/warnings.txt" ]; echo $?)
    sed 's/^/  /' "$work/warnings.txt"
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
