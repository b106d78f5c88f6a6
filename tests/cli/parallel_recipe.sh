#!/usr/bin/env bash
# Runs the README's GNU parallel recipe on 40 photos and checks that every photo was done exactly once: each name
# is in exactly one job's arguments, every job ended well, and the ring files are those of one quoddle-cli run.
set -euo pipefail

bin_dir=$1
photos=$2
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
export PATH="$bin_dir:$PATH" XDG_CONFIG_HOME="$work/config"
# GNU parallel's notice that asks to be cited goes to a terminal only; --will-cite says it was seen.
export PARALLEL_HOME="$work/parallel"

mkdir -p "$work/photos"
for i in $(seq -w 0 9); do
  for photo in chelsea.png coffee.gif rocket.jpg chelsea-pal8.bmp; do
    cp "$photos/$photo" "$work/photos/$i-$photo"
  done
done
cd "$work"

# The recipe, as the README gives it (with a job log to check it by).
find photos -type f -print0 |
  parallel --will-cite --joblog jobs.log -0 -n 8 quoddle-cli ring -j 1 -d rings/ --skip-existing

quoddle-cli ring -j 1 -d reference/ photos/*
/usr/bin/python3 - <<'PY'
import collections, os, sys

jobs = [line.rstrip("\n").split("\t") for line in open("jobs.log")][1:]
done = collections.Counter()
for job in jobs:
    exit_value, command = int(job[6]), job[8]
    if exit_value != 0:
        sys.exit(f"parallel: a job ended with {exit_value}: {command}")
    done.update(word for word in command.split() if word.startswith("photos/"))
photos = {"photos/" + name for name in os.listdir("photos")}
if set(done) != photos:
    sys.exit(f"parallel: {len(photos - set(done))} photos were not given to any job")
twice = [name for name, count in done.items() if count != 1]
if twice:
    sys.exit(f"parallel: given to more than one job: {twice}")
for name in sorted(os.listdir("reference")):
    if open("rings/" + name, "rb").read() != open("reference/" + name, "rb").read():
        sys.exit(f"parallel: rings/{name} is not the ring file of its photo")
if sorted(os.listdir("rings")) != sorted(os.listdir("reference")):
    sys.exit("parallel: the recipe wrote other files than one run writes")
print(f"parallel: {len(jobs)} jobs did each of the {len(photos)} photos exactly once")
PY
