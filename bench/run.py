#!/usr/bin/env python3
"""Runs the benchmark programs on CPython and on build/vantor, side by side.

    bench/run.py [--runs N] [--vantor PATH] [--python PATH] [NAME ...]

Every bench/*.py program (or those named) runs N times on each interpreter, the two
alternating so that a change in the machine's load hits both alike. For each program it prints
the median wall time on each, their ratio (ours over CPython's) and the peak resident memory of
each process; at the end the geometric mean of the ratios. A program whose output differs
between the two interpreters is reported, since a benchmark that computes something else
measures nothing."""
import argparse, math, os, pathlib, statistics, subprocess, sys, time

HERE = pathlib.Path(__file__).resolve().parent


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    return elapsed, usage.ru_maxrss, code, out  # ru_maxrss is in KiB on Linux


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
