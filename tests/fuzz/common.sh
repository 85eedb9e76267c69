# What run_all.sh and slowest_inputs.sh share: the limits of one input, and a pool of jobs.
#
# Exploration (`make fuzz-long`, run_all.sh with SECONDS) counts an input slower than
# explore_timeout seconds a fault, so that nothing slower enters the committed corpus. The
# bounded run of `make test` replays that corpus on machines of any load, where a process
# that shares its core runs two to four times slower than alone: its limit lies well past
# anything exploration keeps (at least three times explore_timeout), so that only a runaway
# reaches it. On an idle core the slowest committed inputs take a few seconds under the
# sanitizers (slowest_inputs.sh lists them).
explore_timeout=10
replay_timeout=60
input_limits=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536)

# Runs FUNC on each ITEM in the background, at most JOBS at once, and waits for them all.
# Usage: run_at_most JOBS FUNC ITEM...
run_at_most() {
    local jobs=$1 func=$2 running=0 item
    shift 2
    for item in "$@"; do
        if [ "$running" -ge "$jobs" ]; then
            wait -n
            running=$((running - 1))
        fi
        "$func" "$item" &
        running=$((running + 1))
    done
    wait
}
