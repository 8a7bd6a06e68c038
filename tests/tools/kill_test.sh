#!/usr/bin/env bash
# kurvalo-batch ended by a signal at any moment of a long run: afterwards every output file is
# either its old version or the complete new one, and the folder holds no other file.
# Usage: kill_test.sh PATH-TO-kurvalo-batch
set -u
case $1 in
    /*) batch=$1 ;;
    *) batch=$PWD/$1 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
shopt -s dotglob nullglob
mkdir out ref tmp
mkdir -m 0700 runtime
# The report's temporary file goes here, so that a leftover there shows too; Qt's runtime
# folder, made there when there is none, goes elsewhere.
export TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime
runs=40
passed=0
failed=0

fail() {
    failed=$((failed + 1))
    echo "FAILED: $*"
}

# 500,000 points: a report of about 40 MB, written and synced in about half a second.
awk 'BEGIN { for (i = 1; i <= 500000; i++) printf "%d %.6f\n", i, 2 * i + 1 + (i % 7) * 0.37 }' \
    > data.txt
names=(r.txt p.txt)
if "$batch" --data data.txt --formula 1 --iterations 0 --graph-png ref/probe.png \
    > /dev/null 2>&1; then
    names+=(g.png)
fi
rm -f ref/probe.png
outputs() { # folder: the output options for the files in it
    local options=(--report "$1/r.txt" --save-params "$1/p.txt")
    [ "${#names[@]}" = 3 ] && options+=(--graph-png "$1/g.png")
    echo "${options[@]}"
}
fit=(--data data.txt --formula 1 --values "0 0")

# The complete new files, and how long a run takes: the shorter of two, the first of which may
# find the data file not yet in the cache.
duration_ms=
for _ in 1 2; do
    start=$(date +%s%N)
    # shellcheck disable=SC2046
    "$batch" "${fit[@]}" $(outputs ref) > /dev/null 2> err.txt || { cat err.txt; exit 1; }
    took=$((($(date +%s%N) - start) / 1000000))
    [ -z "$duration_ms" ] || [ "$took" -lt "$duration_ms" ] && duration_ms=$took
done

# Job control gives each run a process group of its own, in which SIGINT is not ignored as it
# is for a background command otherwise.
set -m
declare -A ended=()
for ((run = 1; run <= runs; run++)); do
    for name in "${names[@]}"; do
        printf 'old %s\n' "$name" > "out/$name"
    done
    case $((run % 8)) in
        3) signal=TERM ;;
        6) signal=INT ;;
        *) signal=KILL ;;
    esac
    delay_ms=$((RANDOM * duration_ms / 32768))
    # shellcheck disable=SC2046
    "$batch" "${fit[@]}" $(outputs out) > /dev/null 2>&1 &
    pid=$!
    sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
    kill -s "$signal" "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    status=$?
    number=$(kill -l "$signal")
    what="run $run, SIG$signal after $delay_ms ms"
    case $status in
        0) ended[finished]=$((${ended[finished]:-0} + 1)) ;;
        $((128 + number))) ended[$signal]=$((${ended[$signal]:-0} + 1)) ;;
        *) fail "$what: status $status" ;;
    esac
    ok=1
    for name in "${names[@]}"; do
        if ! cmp -s "out/$name" "ref/$name" && [ "$(cat "out/$name")" != "old $name" ]; then
            fail "$what: out/$name is neither the old file nor the new one"
            ok=0
        fi
    done
    left=()
    for file in out/* tmp/*; do
        [[ " ${names[*]} " == *" ${file#out/} "* ]] || left+=("$file")
    done
    if [ "${#left[@]}" != 0 ]; then
        fail "$what: left behind: ${left[*]}"
        ok=0
        rm -rf "${left[@]}"
    fi
    [ "$ok" = 1 ] && passed=$((passed + 1))
done
set +m

echo "a run took $duration_ms ms; ended by the signal: KILL ${ended[KILL]:-0}," \
    "TERM ${ended[TERM]:-0}, INT ${ended[INT]:-0}; finished first: ${ended[finished]:-0}"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
