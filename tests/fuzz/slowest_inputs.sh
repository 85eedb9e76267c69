#!/usr/bin/env bash
# Replays the committed corpus of every fuzz harness of a build directory one input at a time,
# on one thread and within the input limits of the bounded run (common.sh), and lists the
# slowest inputs of each harness. Each time is one execution's wall time, as libFuzzer's
# timeout measures it (the rerun of its leak check left out): run it on a quiet machine, with
# few jobs. Fails when an input fails, or takes more than a third of the replay's limit.
# Usage: slowest_inputs.sh BUILD_DIR [JOBS] [COUNT]
set -u
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: slowest_inputs.sh BUILD_DIR [JOBS] [COUNT]" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
build=$1
jobs=${2:-1}
count=${3:-3}
out="$build/slowest"
rm -rf "$out"
mkdir -p "$out"
export BELVO_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1

replay() {
    local bin=$1 name
    name=$(basename "$bin")
    [ -d "$here/corpus/$name" ] || return 0
    # No timeout: the slowest input is measured, not cut off.
    find "$here/corpus/$name" -type f -print0 | sort -z |
        xargs -0 "$bin" -detect_leaks=0 "${input_limits[@]}" >"$out/$name.log" 2>&1
    grep -o 'Executed .* in [0-9]* ms' "$out/$name.log" | awk '{ print $(NF-1), $2 }' |
        sort -rn >"$out/$name.times"
}

mapfile -t harnesses < <(find "$build" -maxdepth 1 -type f -executable -name '*_fuzz' | sort)
run_at_most "$jobs" replay "${harnesses[@]}"

bad=0
for times in "$out"/*.times; do
    name=$(basename "$times" .times)
    inputs=$(find "$here/corpus/$name" -type f | wc -l)
    if [ "$(wc -l <"$times")" -ne "$inputs" ]; then
        echo "$name: FAILED after $(wc -l <"$times") of $inputs inputs (log: $out/$name.log)"
        bad=1
    fi
    head -n "$count" "$times" | while read -r ms path; do
        echo "$name: $ms ms $(basename "$path")"
    done
    slowest=$(head -n 1 "$times" | cut -d' ' -f1)
    [ "${slowest:-0}" -gt $((replay_timeout * 1000 / 3)) ] && bad=1
done
if [ "$bad" = 1 ]; then
    echo "slowest inputs: an input failed, or took more than a third of the ${replay_timeout} s limit"
    exit 1
fi
echo "slowest inputs: every input within a third of the ${replay_timeout} s limit"
