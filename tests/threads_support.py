"""Checks that a call lets other Python threads run while it works."""

import threading
import time


def longest_stall_during(work):
    """Runs `work` on another thread while this one keeps stepping through Python code, and
    returns the longest gap between two of its steps: short when `work` releases the
    interpreter lock."""
    done = threading.Event()

    def run():
        try:
            work()
        finally:
            done.set()

    thread = threading.Thread(target=run)
    last = time.perf_counter()
    longest = 0.0
    thread.start()
    while not done.is_set():
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
    thread.join()
    return longest
