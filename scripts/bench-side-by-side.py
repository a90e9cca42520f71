#!/usr/bin/env python3
"""The loop-closed sweep of this build beside the same sweep of a base commit.

    bench-side-by-side.py SHORT_COMMIT RUNS_FOLDER > side-by-side.json

RUNS_FOLDER holds the benchmark's JSON output of each run, base-<n>.json and
this-<n>.json. Writes one result in the benchmark JSON form that bench.sh's
table reads: the median over the runs of each build's points a second and
busiest 100 ms of host-thread CPU, and the ratio of this build's to the
base's, with this build's target of being within 1.2 times of the base.
"""
import glob
import json
import os
import statistics
import sys

WITHIN = 1.2
# counter, figure text, whether more is better
FIGURES = [
    ("points_per_s", "loop-closed 1024-point sweep, points/s", True),
    ("busiest_100ms_cpu_ms", "loop-closed sweep, host thread's busiest 100 ms, CPU ms", False),
]


def runs_of(folder, which):
    """Each run's sweep result of one build, and the errors of runs that failed."""
    runs, errors = [], []
    for path in sorted(glob.glob(os.path.join(folder, which + "-*.json"))):
        with open(path) as f:
            report = json.load(f)
        for run in report.get("benchmarks", []):
            if not run["name"].startswith("SweepOf1024PointsToTheDocument/"):
                continue
            if run.get("error_occurred"):
                errors.append(run.get("error_message", ""))
            else:
                runs.append(run)
    return runs, errors


def main():
    base, folder = sys.argv[1], sys.argv[2]
    name = "side by side with " + base
    result = {"name": name}
    this_runs, this_errors = runs_of(folder, "this")
    base_runs, base_errors = runs_of(folder, "base")
    if this_errors or base_errors or not this_runs or not base_runs:
        result["error_occurred"] = True
        result["error_message"] = "; ".join(this_errors + base_errors) or "no sweep ran"
    else:
        for counter, text, more_is_better in FIGURES:
            mine = statistics.median(run[counter] for run in this_runs)
            theirs = statistics.median(run[counter] for run in base_runs)
            figure = "fig:%s: %s" % (name, text)
            result[figure + ", this build"] = mine
            result[figure + ", " + base] = theirs
            ratio = figure + ", this build / " + base
            result[ratio] = mine / theirs if theirs else float("inf")
            if more_is_better:
                result[ratio + " >="] = 1 / WITHIN
            else:
                result[ratio + " <="] = WITHIN
    json.dump({"benchmarks": [result]}, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
