#!/usr/bin/python3
"""Peak memory of one run of a command, in MiB, for bench/photos.sh.

  peak.py pss COMMAND...   the largest sum, over the run, of the proportional set size (PSS) of the command and every
                           process under it, sampled every millisecond or so from /proc/PID/smaps_rollup: memory
                           that several of them share (a strip of rows in shared memory, the libraries) counts once
  peak.py rss COMMAND...   the command's peak resident set (its own, and its children's when larger), from the kernel

The command's output goes to /dev/null; a command that fails makes peak.py fail.
"""
import os
import resource
import subprocess
import sys
import time


def descendants(pid):
    """pid and every process under it, found through /proc/PID/task/*/children."""
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as children:
                    todo.extend(int(child) for child in children.read().split())
        except OSError:
            pass  # the process ended while it was being looked at
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    mode, command = sys.argv[1], sys.argv[2:]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        if mode == "pss":
            peak = max(peak, sum(pss_kib(pid) for pid in descendants(process.pid)))
        time.sleep(0.001)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with status {process.returncode}")
    if mode == "rss":
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"{peak / 1024:.1f}")


if __name__ == "__main__":
    main()
