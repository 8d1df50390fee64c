"""Throughput of orvex-batch against orvex-render processes.

A job is one manifest row: the mesh with an orbit of VIEWS views, a PNG and an
SVG of each. The batch runs JOBS such rows (copies of the mesh under other
names, so each has outputs of its own) on 1, 2, 4, 8 and
all workers, and of its default count ("default": no --workers); the
reference runs the same views one after another as orvex-render
processes (one per output file, as a shell loop over orvex-render would), on
fewer jobs since each is the same. Also timed: the module alone in this
process (read once, one frame per view written to both files), which shows
what the batch adds. Then the same for jobs of one view and one PNG, the work of
one orvex-render process, which shows the Python layer's cost per job.

Last, orvex.render_many and the orvex-batch command against a hand-written
spawn Pool around the module (pool_row below, a row per task), in the same
run, on the same work (the same PNGs, checked): ROWS
rows of the bunny and the horse, 2 and 3 views in turn, a PNG of each (100
files for 40 rows), at 1, 2, 4, 8 and all workers and at render_many's
default count.

    python3 bench/batch_bench.py [--mesh M] [--jobs J] [--views V] [--workers 1,2,4,8,all,default]
                                 [--only batch|many] [--rows R]

Needs the build tree: ORVEX_RENDER (default build/orvex-render), orvex-batch
beside the module under PYTHONPATH (default build/python). Nothing sets
ORVEX_NUM_THREADS: it runs in the user's default environment.
"""
import argparse
import csv
import hashlib
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD_PY = os.path.join(ROOT, "build", "python")


def parse():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--mesh", default="/usr/share/glmark2/models/bunny.obj")
    p.add_argument("--jobs", type=int, default=40, help="manifest rows per batch run")
    p.add_argument("--views", type=int, default=8, help="orbit views per job")
    p.add_argument("--reference-jobs", type=int, default=3,
                   help="jobs drawn by orvex-render processes (and by the module)")
    p.add_argument("--workers", default="1,2,4,8,all,default")
    p.add_argument("--size", default="820x700")
    p.add_argument("--only", choices=("batch", "many"), help="one part of the benchmark")
    p.add_argument("--rows", type=int, default=40, help="rows of the render_many part")
    p.add_argument("--horse", default="/usr/share/glmark2/models/horse.3ds")
    return p.parse_args()


def batch_run(batch, manifest, out, workers):
    shutil.rmtree(out, ignore_errors=True)
    env = dict(os.environ, TQDM_DISABLE="1")
    t0 = time.monotonic()
    count = [] if workers is None else ["--workers", str(workers)]
    r = subprocess.run([batch, manifest, "-o", out] + count,
                       capture_output=True, text=True, env=env)
    seconds = time.monotonic() - t0
    if r.returncode != 0:
        sys.exit("orvex-batch failed (%d): %s" % (r.returncode, r.stderr[-2000:]))
    with open(os.path.join(out, "results.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    if any(row["status"] != "ok" for row in rows):
        sys.exit("a job failed: %s" % rows)
    return seconds


def reference_run(render, mesh, view_files, formats, size, out):
    """The views as orvex-render processes, one per output; seconds."""
    os.makedirs(out, exist_ok=True)
    t0 = time.monotonic()
    for k, xf in enumerate(view_files):
        for ext in formats:
            subprocess.run([render, mesh, "--view", xf, "--size", size, "-o",
                            os.path.join(out, "%d.%s" % (k, ext))],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def module_run(orvex, mesh_path, views_n, formats, size, out):
    """One job in this process through the module, as a worker runs it:
    read, then one frame per view written to every format; seconds."""
    os.makedirs(out, exist_ok=True)
    w, h = (int(v) for v in size.split("x"))
    t0 = time.monotonic()
    mesh = orvex.read(mesh_path)
    options = orvex.DrawOptions()
    for k, view in enumerate(orvex.orbit(mesh, views_n, 0.0, options)):
        orvex.render_to_file(mesh, [os.path.join(out, "%d.%s" % (k, e)) for e in formats],
                             options, view, (w, h))
    return time.monotonic() - t0


def main():
    a = parse()
    sys.path.insert(0, os.environ.get("PYTHONPATH", BUILD_PY).split(os.pathsep)[0])
    import orvex
    render = os.environ.get("ORVEX_RENDER", os.path.join(ROOT, "build", "orvex-render"))
    batch = os.path.join(os.path.dirname(os.path.dirname(orvex.__file__)), "orvex-batch")
    w, h = (int(v) for v in a.size.split("x"))
    cores = len(os.sched_getaffinity(0))
    counts = []  # worker counts; None: orvex-batch's own default
    for c in a.workers.split(","):
        n = None if c == "default" else cores if c == "all" else int(c)
        if n not in counts:
            counts.append(n)

    tmp = tempfile.mkdtemp(prefix="batch_bench.")
    try:
        if a.only != "batch":
            many(orvex, a, [c for c in counts if c is not None], os.path.join(tmp, "many"), batch)
        if a.only == "many":
            return
        mesh = orvex.read(a.mesh)
        print("%s: %d faces, %dx%d, %d cores" % (a.mesh, len(mesh.faces), w, h, cores))
        # The jobs, then the like-for-like job of one orvex-render
        # process (one view, one PNG), which shows the Python layer's own
        # cost per job.
        for views, formats in ((a.views, ("png", "svg")), (1, ("png",))):
            print("\njobs of %d view%s x (%s):" % (views, "s" if views > 1 else "",
                                               " + ".join(f.upper() for f in formats)))
            shape(orvex, render, batch, mesh, a, views, formats, counts,
                  os.path.join(tmp, "%d%s" % (views, "".join(formats))))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def shape(orvex, render, batch, mesh, a, views, formats, counts, tmp):
    os.makedirs(tmp)
    ext = os.path.splitext(a.mesh)[1]
    manifest = os.path.join(tmp, "jobs.csv")
    with open(manifest, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["mesh", "views", "size", "outputs"])
        for j in range(a.jobs):
            link = os.path.join(tmp, "mesh%02d%s" % (j, ext))
            os.symlink(a.mesh, link)
            writer.writerow([link, views, a.size, ";".join(formats)])
    view_files = []
    for k, view in enumerate(orvex.orbit(mesh, views, 0.0, orvex.DrawOptions())):
        view_files.append(os.path.join(tmp, "view%d.xf" % k))
        view.write(view_files[-1])

    # The median of a few runs: the machine has other work.
    runs = max(3, a.reference_jobs)
    ref = median(reference_run(render, a.mesh, view_files, formats, a.size,
                               os.path.join(tmp, "ref%d" % i)) for i in range(runs))
    print("  orvex-render processes, one after another: %7.3f s/job  %6.2f jobs/s"
          % (ref, 1 / ref))
    mod = median(module_run(orvex, a.mesh, views, formats, a.size, os.path.join(tmp, "mod%d" % i))
                 for i in range(runs))
    print("  module, jobs one after another in one process: %7.3f s/job  (%+.1f %%)"
          % (mod, 100 * (mod - ref) / ref))
    one = None
    for n in counts:
        s = batch_run(batch, manifest, os.path.join(tmp, "out"), n)
        per_job = s / a.jobs
        if n == 1:
            one = per_job
        label = "default" if n is None else "%2d" % n
        print("  orvex-batch, %d jobs on %s workers: %6.2f s  %6.2f jobs/s  %7.3f s/job%s"
              % (a.jobs, label, s, a.jobs / s, per_job,
                 "  (%+.1f %% over orvex-render, the cluster's start included)"
                 % (100 * (per_job - ref) / ref) if n == 1 else
                 "  (x%.2f of 1 worker)" % (one / per_job) if one else ""))


def pool_start(threads):
    os.environ.setdefault("LP_NUM_THREADS", str(threads))
    import orvex
    orvex.set_num_threads(threads)


def pool_row(row):
    import orvex
    mesh_path, views, keys, size, out = row
    mesh = orvex.read(mesh_path)
    options = orvex.DrawOptions()
    options.apply_keys(keys, mesh)
    for k, view in enumerate(orvex.orbit(mesh, views, 0.0, options)):
        orvex.render_to_file(mesh, path=os.path.join(out, "%d.png" % k), options=options,
                             view=view, size=size)


def pool_run(rows, workers):
    """The hand-written way: a spawn Pool, each worker its share of the CPUs."""
    share = max(1, len(os.sched_getaffinity(0)) // workers)
    with multiprocessing.get_context("spawn").Pool(workers, pool_start, (share,)) as pool:
        list(pool.imap_unordered(pool_row, rows))


def digests(folder):
    """The drawings under folder (not the batch's own files), by path."""
    return {os.path.relpath(os.path.join(d, f), folder):
            hashlib.md5(open(os.path.join(d, f), "rb").read()).hexdigest()
            for d, _, names in os.walk(folder) for f in names if f.endswith(".png")}


def many(orvex, a, counts, tmp, batch):
    """render_many and orvex-batch against pool_run, interleaved, the median
    of three runs each."""
    from orvex import many as many_module
    w, h = (int(v) for v in a.size.split("x"))
    meshes, keys = (a.mesh, a.horse), ("", "c")
    rows = [(meshes[j % 2], 2 + j // 2 % 2, keys[j // 4 % 2], (w, h)) for j in range(a.rows)]
    files = sum(r[1] for r in rows)
    default = many_module.default_workers(files)
    manifest = os.path.join(tmp, "jobs.csv")
    os.makedirs(tmp, exist_ok=True)
    with open(manifest, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["mesh", "name", "views", "keys", "size", "outputs"])
        for j, (m, v, k, s) in enumerate(rows):
            writer.writerow([m, "%02d" % j, v, k, "%dx%d" % s, "png"])
    print("\nrender_many and orvex-batch against a spawn Pool: %d rows of %s, %d PNGs, "
          "default %d workers" % (len(rows), " and ".join(os.path.basename(m) for m in meshes),
                                  files, default))
    times = {}
    for n in list(dict.fromkeys(counts + [default])):
        took = {"pool": [], "many": [], "batch": []}
        for i in range(3):
            for name, seconds in took.items():
                out = os.path.join(tmp, name)
                shutil.rmtree(out, ignore_errors=True)
                folders = [os.path.join(out, "%02d" % j) for j in range(len(rows))]
                t0 = time.monotonic()
                if name == "pool":
                    for f in folders:
                        os.makedirs(f)
                    pool_run([r + (f,) for r, f in zip(rows, folders)], n)
                elif name == "many":
                    for f in folders:
                        os.makedirs(f)
                    jobs = [{"mesh": m, "views": v, "keys": k, "size": s,
                             "outputs": os.path.join(f, "{view}.png")}
                            for (m, v, k, s), f in zip(rows, folders)]
                    results = orvex.render_many(jobs, workers=n)
                    bad = [o for r in results for o in r if o.status != "ok"]
                    if bad:
                        sys.exit("render_many failed: %s" % bad[:3])
                else:
                    # The command as a user runs it, its start and the
                    # manifest's checks included.
                    batch_run(batch, manifest, out, n)
                seconds.append(time.monotonic() - t0)
        pngs = digests(os.path.join(tmp, "pool"))
        if pngs != digests(os.path.join(tmp, "many")) or pngs != digests(os.path.join(tmp, "batch")):
            sys.exit("render_many, orvex-batch and the Pool wrote different files")
        pool_s, many_s, batch_s = (median(took[k]) for k in ("pool", "many", "batch"))
        times[n] = many_s
        print("  %2d workers: Pool %6.2f s  render_many %6.2f s (x%.2f)  orvex-batch %6.2f s "
              "(x%.2f)%s" % (n, pool_s, many_s, many_s / pool_s, batch_s, batch_s / pool_s,
                             "  default" if n == default else ""))
    best = min(times, key=times.get)
    print("  fastest render_many: %d workers%s" % (best, "" if best == default else
                                                  " (the default, %d, %.2f s)"
                                                  % (default, times[default])))


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


if __name__ == "__main__":
    main()
