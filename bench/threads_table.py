"""Every parallel loop on all threads against one CPU, idle and busy.

Runs loops_bench four ways: on an idle machine and with one busy loop per
CPU beside it (started and stopped here), each time as it is (every CPU of
the affinity mask) and confined to CPU 0 (taskset -c 0), and prints per loop
and mesh the median times and the ratio all threads / one CPU (below 1: the
threads win). With --before OLD, the same for another build's loops_bench
(the same source built against an older tree), and then each figure of this
build over the old one's.

    python3 bench/threads_table.py [--binary B] [--before OLD] [--rounds 2]
                                   [--meshes REGEX] [--loops REGEX]
                                   [--states idle,busy] [--busy-pinned]

Nothing sets ORVEX_NUM_THREADS: the loops run as a user gets them.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONFIGS = (("idle", False), ("idle", True), ("busy", False), ("busy", True))


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "loops_bench"))
    p.add_argument("--before", help="another build's loops_bench, run the same ways")
    p.add_argument("--rounds", type=int, default=2, help="runs of each way; the best is kept")
    p.add_argument("--meshes", default="small|70k|1.1M",
                   help="the meshes to run (a regular expression)")
    p.add_argument("--loops", default=".*", help="the loops to run (a regular expression)")
    p.add_argument("--states", default="idle,busy",
                   help="which of idle and busy to measure (a table shows what was)")
    p.add_argument("--busy-pinned", action="store_true",
                   help="pin busy loop i to CPU i instead of letting the scheduler place them")
    return p.parse_args()


class BusyLoops:
    """One busy loop per CPU of the affinity mask while it lives."""

    def __init__(self, pinned):
        self.cpus = sorted(os.sched_getaffinity(0))
        self.pinned = pinned
        self.procs = []

    def __enter__(self):
        for cpu in self.cpus:
            cmd = ["sh", "-c", "while :; do :; done"]
            if self.pinned:
                cmd = ["taskset", "-c", str(cpu)] + cmd
            self.procs.append(subprocess.Popen(cmd))
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def loop_names(binary, pattern):
    """The loops whose benchmarks match the filter, in their order."""
    out = subprocess.run([binary, "--benchmark_list_tests=true", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.split():
        loop = line.split("/")[1]
        if loop not in names:
            names.append(loop)
    return names


def run_once(binary, one_cpu, pattern):
    """{benchmark name: median ms} of one run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [binary, "--benchmark_filter=" + pattern, "--benchmark_out=" + out.name,
               "--benchmark_out_format=json"]
        if one_cpu:
            cmd = ["taskset", "-c", "0"] + cmd
        r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr[-2000:]))
        with open(out.name) as f:
            data = json.load(f)
    figures = {}
    for b in data["benchmarks"]:
        if "median_ms" in b:
            name = b["name"].split("/iterations")[0].replace("BM_loop/", "")
            figures[name] = b["median_ms"]
    return figures


def measure(binaries, args):
    """Per binary {(config index, name): best median ms}. Each loop runs in a
    process of its own (so that no loop inherits another's heap), and the
    binaries take turns, so that a change in the machine's other work
    meets them alike."""
    best = [dict() for _ in binaries]
    loops = [l for l in loop_names(binaries[0], "BM_loop/(%s)/" % args.loops)]
    for state in args.states.split(","):
        busy = BusyLoops(args.busy_pinned) if state == "busy" else None
        if busy:
            busy.__enter__()
        try:
            for r in range(args.rounds):
                for i, (s, one_cpu) in enumerate(CONFIGS):
                    if s != state:
                        continue
                    for loop in loops:
                        pattern = "BM_loop/%s/(%s)" % (loop, args.meshes)
                        for b, binary in enumerate(binaries):
                            for name, ms in run_once(binary, one_cpu, pattern).items():
                                key = (i, name)
                                best[b][key] = min(best[b].get(key, ms), ms)
        finally:
            if busy:
                busy.__exit__()
    return best


def names_of(figures):
    seen = []
    for (_, name) in sorted(figures, key=lambda k: k[0]):
        if name not in seen:
            seen.append(name)
    return seen


def table(title, figures):
    print("\n" + title)
    print("| loop | mesh | idle: all ms | idle: 1 CPU ms | idle all/1 | busy: all ms | "
          "busy: 1 CPU ms | busy all/1 |")
    print("|---|---|---|---|---|---|---|---|")
    for name in names_of(figures):
        loop, mesh = name.rsplit("/", 1)
        f = [figures.get((i, name)) for i in range(4)]
        cells = []
        for k in (0, 2):
            if f[k] is None or f[k + 1] is None:
                cells += ["-", "-", "-"]
            else:
                cells += ["%.3f" % f[k], "%.3f" % f[k + 1], "%.2f" % (f[k] / f[k + 1])]
        print("| %s | %s | %s |" % (loop, mesh, " | ".join(cells)))


def compare(after, before):
    print("\nThis build over the other, time for time (below 1: this build is faster)")
    print("| loop | mesh | idle all | idle 1 CPU | busy all | busy 1 CPU |")
    print("|---|---|---|---|---|---|")
    for name in names_of(after):
        loop, mesh = name.rsplit("/", 1)
        cells = []
        for i in range(4):
            a, b = after.get((i, name)), before.get((i, name))
            cells.append("%.2f" % (a / b) if a and b else "-")
        print("| %s | %s | %s |" % (loop, mesh, " | ".join(cells)))


def main():
    args = parse()
    cpus = len(os.sched_getaffinity(0))
    print("%d CPUs; busy loops %s; best of %d rounds of each way"
          % (cpus, "pinned one to a CPU" if args.busy_pinned else "placed by the scheduler",
             args.rounds))
    binaries = [args.binary] + ([args.before] if args.before else [])
    figures = measure(binaries, args)
    table("This build (%s)" % args.binary, figures[0])
    if args.before:
        table("The other build (%s)" % args.before, figures[1])
        compare(figures[0], figures[1])


if __name__ == "__main__":
    sys.exit(main())
