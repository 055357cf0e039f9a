#!/usr/bin/env python3
"""Runs the benchmark programs on CPython and on build/vantor, side by side.

    bench/run.py [--runs N] [--vantor PATH] [--python PATH] [NAME ...]

Every bench/*.py program (or those named) runs N times on each interpreter, the two
alternating so that a change in the machine's load hits both alike. For each program it prints
the median wall time on each, their ratio (ours over CPython's) and the peak resident memory of
each process; at the end the geometric mean of the ratios. A program whose output differs
between the two interpreters is reported, since a benchmark that computes something else
measures nothing."""
import argparse, math, os, pathlib, statistics, subprocess, sys, tempfile, time

HERE = pathlib.Path(__file__).resolve().parent
TIME = "/usr/bin/time"  # GNU time, Debian package "time"


def run_once(cmd):
    """Wall time, peak resident KiB, exit status and output of one run. The peak is measured by
    GNU time around the program alone (a forked child's own maximum would include the copy of
    this script it started as)."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-q", "-f", "%M", "-o", peak.name, *cmd],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        elapsed = time.perf_counter() - start
        lines = peak.read().split()
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return elapsed, rss, proc.returncode, proc.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--vantor", default=str(HERE.parent / "build" / "vantor"))
    ap.add_argument("--python", default=sys.executable)
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    programs = sorted(HERE.glob("*.py"))
    programs = [p for p in programs if p.name != "run.py"]
    if args.names:
        programs = [p for p in programs if p.stem in args.names or p.name in args.names]
    if not os.access(args.vantor, os.X_OK):
        sys.exit(f"run.py: {args.vantor} not found; build it first (cmake --build build)")

    print(f"{'program':24} {'CPython s':>10} {'vantor s':>10} {'ratio':>7} "
          f"{'CPython KiB':>12} {'vantor KiB':>11}")
    ratios = []
    for p in programs:
        times = {"py": [], "vn": []}
        peak = {"py": 0, "vn": 0}
        outputs = {}
        failed = None
        for _ in range(args.runs):
            for key, cmd in (("py", [args.python, str(p)]), ("vn", [args.vantor, str(p)])):
                t, rss, code, out = run_once(cmd)
                if code != 0:
                    failed = f"{key} exited {code}: {out[-300:].decode(errors='replace')}"
                times[key].append(t)
                peak[key] = max(peak[key], rss)
                outputs[key] = out
        if failed:
            print(f"{p.stem:24} failed: {failed.strip()}")
            continue
        tpy, tvn = statistics.median(times["py"]), statistics.median(times["vn"])
        ratio = tvn / tpy
        ratios.append(ratio)
        note = "" if outputs["py"] == outputs["vn"] else "  (outputs differ)"
        print(f"{p.stem:24} {tpy:10.3f} {tvn:10.3f} {ratio:7.2f} {peak['py']:12d} "
              f"{peak['vn']:11d}{note}")
    if ratios:
        gmean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"{'geometric mean':24} {'':10} {'':10} {gmean:7.2f}")


if __name__ == "__main__":
    main()
