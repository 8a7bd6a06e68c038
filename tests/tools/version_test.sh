#!/usr/bin/env bash
# --version of both programs: one line on standard output, the program's name and the project's
# version, then " (commit HASH)" where the build knew its commit; status 0 and nothing on
# standard error. The window's version needs no display. An output that refuses the line is an
# error, status 1.
# Usage: version_test.sh VERSION PATH-TO-kurvalo-batch [PATH-TO-kurvalo]
set -u
version=$1
batch=$2
window=${3:-}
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
        sed 's/^/  stdout: /' "$work/out.txt" 2>/dev/null | head -3
        sed 's/^/  stderr: /' "$work/err.txt" 2>/dev/null | head -3
    fi
}

# The line's form, the version's dots taken literally.
line_form() {
    printf '^%s %s( \\(commit [0-9a-f]{7,}\\))?$' "$1" "$(printf %s "$version" | sed 's/\./\\./g')"
}

programs=("kurvalo-batch $batch")
[ -n "$window" ] && programs+=("kurvalo $window")
for entry in "${programs[@]}"; do
    name=${entry%% *}
    path=${entry#* }
    # No display: the window's version is printed before any window or platform is made.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$path" --version > "$work/out.txt" \
        2> "$work/err.txt"
    check "$name --version" $([ $? = 0 ] && [ "$(wc -l < "$work/out.txt")" = 1 ] \
        && grep -qE "$(line_form "$name")" "$work/out.txt" && [ ! -s "$work/err.txt" ]; echo $?)
    # Whatever else the line holds.
    "$path" --version --no-such-option > "$work/out.txt" 2> "$work/err.txt"
    check "$name --version first" $([ $? = 0 ] && grep -qE "$(line_form "$name")" "$work/out.txt"; \
        echo $?)
    "$path" --version > /dev/full 2> "$work/err.txt"
    check "$name --version to a full disk" $([ $? = 1 ] && [ -s "$work/err.txt" ]; echo $?)
done

# The batch tool's help names the option, in the usage and among the options.
"$batch" --help > "$work/out.txt" 2> "$work/err.txt"
check "--help lists --version" $(grep -qxF '  kurvalo-batch --version' "$work/out.txt" \
    && grep -qE '^  --version  ' "$work/out.txt"; echo $?)

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
