#!/usr/bin/env bash
# Runs every fuzz harness of a build directory and fails when any of them reports a crash, a
# sanitizer finding, a timeout or an out-of-memory input (common.sh sets the limits). Each
# run first replays the harness's committed corpus (tests/fuzz/corpus/<harness>/, inputs
# earlier explorations found) in full; it is listed after the working corpus, where libFuzzer
# writes its seeds and new finds, so the committed files are only read. Up to JOBS harnesses
# run at once.
#
# With --runs, the run is the same on every machine: each harness starts from an empty
# working corpus (its generated seeds and the committed corpus only), on a pool of one thread,
# and explores from seed 1 for the number of runs bounded_runs.txt gives it beyond the replay. The same tree
# then gives the same verdict wherever it runs: `make test` runs this way.
# Usage: run_all.sh --runs BUILD_DIR [JOBS]
#
# Otherwise SECONDS is the total exploration time, shared out equally, so the wall time is
# about SECONDS / JOBS; with --each, every harness explores for SECONDS on its own, from a
# seed of libFuzzer's choosing and the working corpus earlier runs left.
# With --merge, what a run found is kept afterwards: the inputs of its working corpus that
# reach code the committed corpus does not are added to it, the fewest and smallest that do
# (libFuzzer's -set_cover_merge=1, the smaller form of -merge=1), and each crash is minimised (-minimize_crash=1) into it as
# crash-<sha1>, so that the replay fails on it until the fault is fixed. Commit the new files.
# Usage: run_all.sh [--each] [--merge] BUILD_DIR SECONDS [JOBS]
set -u
each=0
merge=0
bounded=0
while [ $# -gt 0 ]; do
    case $1 in
        --each) each=1; shift ;;
        --merge) merge=1; shift ;;
        --runs) bounded=1; shift ;;
        *) break ;;
    esac
done
if [ "$bounded" = 1 ] && [ $# -ge 1 ] && [ $# -le 2 ] && [ "$each$merge" = 00 ]; then
    set -- "$1" 0 "${2:-1}"
elif [ "$bounded" = 1 ] || [ $# -lt 2 ]; then
    echo "usage: run_all.sh --runs BUILD_DIR [JOBS]" >&2
    echo "       run_all.sh [--each] [--merge] BUILD_DIR SECONDS [JOBS]" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
committed_root="$here/corpus"
build=$1
total=$2
jobs=${3:-1}
mapfile -t harnesses < <(find "$build" -maxdepth 1 -type f -executable -name '*_fuzz' | sort)
if [ ${#harnesses[@]} -eq 0 ]; then
    echo "fuzz: no harness found in $build" >&2
    exit 1
fi
if [ "$each" = 1 ]; then
    per=$total
else
    per=$(( total / ${#harnesses[@]} ))
fi
[ "$per" -lt 2 ] && per=2
# The bounded run's counts: "<harness> <runs>" a line, '#' comments.
declare -A runs_of=()
if [ "$bounded" = 1 ]; then
    while read -r name count _; do
        [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
        runs_of[$name]=$count
    done <"$here/bounded_runs.txt"
    missing=()
    for bin in "${harnesses[@]}"; do
        [ -n "${runs_of[$(basename "$bin")]:-}" ] || missing+=("$(basename "$bin")")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "fuzz: no run count in tests/fuzz/bounded_runs.txt for: ${missing[*]}" >&2
        exit 1
    fi
fi
mkdir -p "$build/corpus" "$build/bounded" "$build/artifacts" "$build/logs"
. "$here/common.sh"
timeout=$explore_timeout
[ "$bounded" = 1 ] && timeout=$replay_timeout
limits=(-timeout="$timeout" "${input_limits[@]}")
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
# What a bounded run covers, and so where it explores, depends on nothing but the tree: one
# thread, so no scheduling, and the same addresses every run (address-space randomisation off
# where the system lets a process turn it off), since the values compared in the code reach
# the mutations.
fixed_layout=()
if [ "$bounded" = 1 ]; then
    export BELVO_NUM_THREADS=1
    setarch "$(uname -m)" -R true 2>/dev/null && fixed_layout=(setarch "$(uname -m)" -R)
fi

# Keeps what one run found: new coverage merged into the committed corpus, crashes minimised
# into it. The harnesses write their generated seeds into the first corpus directory they are
# given, except in merge runs, so the committed directory receives only merged inputs.
keep_finds() {
    local bin=$1 name=$2 corpus=$3 log=$4 committed="$committed_root/$2" before after
    mkdir -p "$committed"
    before=$(find "$committed" -type f | wc -l)
    "$bin" -set_cover_merge=1 "${limits[@]}" "$committed" "$corpus" >>"$log.merge" 2>&1
    local crash
    for crash in "$build/artifacts/$name-"*; do
        [ -f "$crash" ] || continue
        local small="$build/artifacts/minimised-$(basename "$crash")"
        "$bin" -minimize_crash=1 -max_total_time=60 "${limits[@]}" \
            -exact_artifact_path="$small" "$crash" >>"$log.merge" 2>&1
        [ -f "$small" ] || small=$crash
        cp "$small" "$committed/crash-$(sha1sum "$small" | cut -d' ' -f1)"
    done
    after=$(find "$committed" -type f | wc -l)
    echo "$((after - before))" >"$log.kept"
}

# Runs one harness; its verdict goes to its log's .status file.
run_one() {
    local bin=$1 name corpus log budget
    name=$(basename "$bin")
    corpus="$build/corpus/$name"
    budget=(-max_total_time="$per")
    if [ "$bounded" = 1 ]; then
        corpus="$build/bounded/$name"
        rm -rf "$corpus"
        # The replay counts among libFuzzer's runs: the committed inputs are added.
        local replay=0
        [ -d "$committed_root/$name" ] && replay=$(find "$committed_root/$name" -type f | wc -l)
        budget=(-seed=1 -reload=0 -runs=$((replay + runs_of[$name])))
    fi
    log="$build/logs/$name.log"
    mkdir -p "$corpus"
    rm -f "$log.status" "$log.merge" "$log.kept" "$build/artifacts/$name-"*
    local committed=()
    [ -d "$committed_root/$name" ] && committed=("$committed_root/$name")
    if "${fixed_layout[@]}" "$bin" "${budget[@]}" "${limits[@]}" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name-" "$corpus" "${committed[@]}" >"$log" 2>&1; then
        echo clean >"$log.status"
    else
        echo failed >"$log.status"
    fi
    [ "$merge" = 1 ] && keep_finds "$bin" "$name" "$corpus" "$log"
}

run_at_most "$jobs" run_one "${harnesses[@]}"

failed=()
for bin in "${harnesses[@]}"; do
    name=$(basename "$bin")
    log="$build/logs/$name.log"
    kept=""
    [ -f "$log.kept" ] && kept=", $(cat "$log.kept") inputs kept in tests/fuzz/corpus/$name"
    if [ "$(cat "$log.status" 2>/dev/null)" = clean ]; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
        if [ "$bounded" = 1 ]; then
            cov=$(grep -o 'DONE *cov: [0-9]* ft: [0-9]*' "$log" | grep -o 'cov.*')
            echo "fuzz $name: ${runs:-?} inputs from seed 1, ${cov:-?}, clean"
        else
            echo "fuzz $name: ${runs:-?} inputs in ${per}s, clean$kept"
        fi
    else
        echo "fuzz $name: FAILED (log: $log)$kept"
        grep -E 'ERROR|runtime error|SUMMARY|deadly|Test unit written' "$log" | head -20
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failing harnesses: ${failed[*]}"
    exit 1
fi
echo "fuzz: all ${#harnesses[@]} harnesses clean"
