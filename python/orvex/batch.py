"""orvex-batch: line drawings of the meshes of a manifest, job by job, on Dask.

    orvex-batch MANIFEST -o OUTDIR [--workers N] [--scheduler ADDRESS]
    python3 -m orvex.batch MANIFEST -o OUTDIR ...

The manifest is CSV with a header and the columns mesh,views,keys,size,outputs
(only mesh required), one job per row:

  mesh     the mesh file; a relative path is taken from the manifest's folder
  views    an orbit count (n views around the mesh, 1 = the default view) or a
           view file; default 1
  keys     the viewer's key letters, as orvex-render's --keys (^R is Ctrl-R)
  size     WxH in pixels; default 820x700
  outputs  a ;-separated list of png, svg and pdf; default png

Each view goes to OUTDIR/<mesh base name>/<view number>.<ext>, views numbered
from 0, each file written under a temporary name and renamed, so a file
that is there is whole. Outputs that exist are skipped: a rerun after a
crash does only what is missing. OUTDIR/results.csv gets one line per job
as it ends (ok, skipped or error, with the error's message); a failed job
does not stop the others. The exit status is 0 when every job succeeded, 1
when one failed, 2 for a bad command line or manifest.

By default the jobs run on a Dask LocalCluster of one process per CPU, or
one per job when there are fewer jobs (--workers N: N processes), each
with its share of the CPUs for its threads (ORVEX_NUM_THREADS); --scheduler
ADDRESS sends them to a running Dask cluster (dask-scheduler and
dask-worker), whose workers must have orvex installed and see the same
files. Each worker process draws with one
GL context of its own, made on its first job.
"""
import argparse
import csv
import glob
import logging
import os
import sys
import time
from dataclasses import dataclass

FORMATS = ("png", "svg", "pdf")
COLUMNS = ("mesh", "views", "keys", "size", "outputs")
RESULT_COLUMNS = ("row", "mesh", "status", "written", "skipped", "seconds", "error")


@dataclass(frozen=True)
class Orbit:
    """View `index` of orvex.orbit(mesh, count, 0.0, options): made where the
    mesh is read, after the keys, as orvex-render's --orbit does."""
    index: int
    count: int


@dataclass(frozen=True)
class Job:
    """One view of one manifest row: what to draw and the files it goes to.
    Picklable, so that it can be sent to a worker.

    mesh     absolute path of the mesh file
    outputs  absolute paths written from the one frame; each extension
             (png, svg, pdf) chooses its format
    keys     the viewer's key letters (^R is Ctrl-R), replayed on the mesh
             by DrawOptions.apply_keys(keys, mesh)
    view     an orvex.View, or an Orbit
    size     (width, height) in pixels
    name     the job in messages: "<row name>/<view number>"
    row      the manifest line it comes from (0 when it comes from none)
    """
    mesh: str
    outputs: tuple
    keys: str = ""
    view: object = Orbit(0, 1)
    size: tuple = (820, 700)
    name: str = ""
    row: int = 0

    def draw(self, mesh=None, options=None):
        """Writes the outputs; returns render_to_file's notes. `mesh` and
        `options`, when given, are the mesh read from self.mesh with
        self.keys applied (a worker's cache of them)."""
        import orvex
        if mesh is None:
            mesh, options = load(self.mesh, self.keys)
        view = self.view
        if isinstance(view, Orbit):
            view = orvex.orbit(mesh, view.count, 0.0, options)[view.index]
        return orvex.render_to_file(mesh, path=list(self.outputs), options=options, view=view,
                                    size=tuple(self.size))


def load(path, keys):
    """(mesh, options): the mesh at path with the keys replayed on it."""
    import orvex
    mesh = orvex.read(path)
    options = orvex.DrawOptions()
    options.apply_keys(keys, mesh)
    return mesh, options


class Row:
    """One manifest row, checked: what to draw and where it goes."""

    def __init__(self, row, mesh, views, keys, size, outputs, outdir):
        self.row = row            # line of the manifest
        self.mesh = mesh          # absolute path
        self.views = views        # orbit count (int) or view file (absolute path)
        self.keys = keys
        self.size = size          # (width, height)
        self.outputs = outputs    # extensions
        name = os.path.splitext(os.path.basename(mesh))[0]
        self.folder = os.path.join(outdir, name)

    def view_count(self):
        return self.views if isinstance(self.views, int) else 1

    def files(self):
        """(view number, output path) of every output, view by view."""
        return [(k, os.path.join(self.folder, "%d.%s" % (k, ext)))
                for k in range(self.view_count()) for ext in self.outputs]


class ManifestError(Exception):
    pass


def parse_row(row, values, base, outdir):
    """A Job from the row's values; ValueError names what is wrong."""
    mesh = (values.get("mesh") or "").strip()
    if not mesh:
        raise ValueError("no mesh")
    mesh = os.path.normpath(os.path.join(base, mesh))
    views = (values.get("views") or "").strip() or "1"
    if views.isdigit():
        views = int(views)
        if views < 1:
            raise ValueError("views: an orbit count must be at least 1")
    else:
        views = os.path.normpath(os.path.join(base, views))
    keys = values.get("keys") or ""
    size = (values.get("size") or "").strip() or "820x700"
    try:
        w, h = (int(v) for v in size.lower().split("x"))
    except ValueError:
        raise ValueError("size %r: expected WxH" % size) from None
    # render_to_file's rule, so that a row it would refuse fails here without a worker.
    from orvex import _orvex
    _orvex._check_size(w, h)
    outputs = [o.strip().lower() for o in (values.get("outputs") or "png").split(";")
               if o.strip()]
    bad = [o for o in outputs if o not in FORMATS]
    if bad or not outputs:
        raise ValueError("outputs %r: expected a ;-separated list of %s"
                         % (values.get("outputs"), ", ".join(FORMATS)))
    return Row(row, mesh, views, keys, (w, h), list(dict.fromkeys(outputs)), outdir)


def read_manifest(path, outdir):
    """(jobs, failures): the rows that parse, and (row, mesh, message) of
    those that do not or whose outputs another row already writes."""
    base = os.path.dirname(os.path.abspath(path))
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:
            reader = csv.DictReader(f)
            header = [c.strip() for c in reader.fieldnames or []]
            if "mesh" not in header:
                raise ManifestError("%s: the header must name a mesh column (columns: %s)"
                                    % (path, ",".join(COLUMNS)))
            unknown = [c for c in header if c not in COLUMNS]
            if unknown:
                raise ManifestError("%s: unknown columns %s (columns: %s)"
                                    % (path, ",".join(unknown), ",".join(COLUMNS)))
            reader.fieldnames = header
            rows = [(reader.line_num, values) for values in reader]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise ManifestError("%s: %s" % (path, e)) from None
    jobs, failures, owner = [], [], {}
    for line, values in rows:
        try:
            job = parse_row(line, values, base, outdir)
        except ValueError as e:
            failures.append((line, values.get("mesh") or "", str(e)))
            continue
        taken = [owner[p] for _, p in job.files() if p in owner]
        if taken:
            failures.append((line, job.mesh, "its outputs are those of row %d (the same mesh "
                                             "base name)" % taken[0]))
            continue
        for _, p in job.files():
            owner[p] = line
        jobs.append(job)
    return jobs, failures


def leftover_temps(path):
    """What a worker killed while writing path can leave: the file writer's
    hidden temporary beside it, and from runs that wrapped the writer in a
    temporary of their own, the writer's temporary of that (a dot more)."""
    folder, name = os.path.split(path)
    return [t for prefix in (".", "..")
            for t in glob.glob(os.path.join(glob.escape(folder),
                                            "%s%s.tmp-*" % (prefix, glob.escape(name))))]


def run_job(job):
    """Draws what is missing of one job; runs on a worker. A dict for
    results.csv, with the error's message when the job failed."""
    start = time.monotonic()
    result = {"row": job.row, "mesh": job.mesh, "status": "ok", "written": 0, "skipped": 0,
              "error": ""}
    todo = [(k, p) for k, p in job.files() if not os.path.exists(p)]
    result["skipped"] = len(job.files()) - len(todo)
    if not todo:
        result["status"] = "skipped"
        result["seconds"] = "%.3f" % (time.monotonic() - start)
        return result
    try:
        import orvex
        mesh = orvex.read(job.mesh)
        options = orvex.DrawOptions()
        options.apply_keys(job.keys, mesh)
        if isinstance(job.views, int):
            views = orvex.orbit(mesh, job.views, 0.0, options)
        else:
            views = [orvex.View.read(job.views)]
        os.makedirs(job.folder, exist_ok=True)
        for k in sorted({k for k, _ in todo}):
            # Every format of a view from one frame.
            paths = [p for kk, p in todo if kk == k]
            # Each file is written under a temporary name and renamed.
            orvex.render_to_file(mesh, options, views[k], job.size, paths)
            result["written"] += len(paths)
    except Exception as e:  # recorded for the job; the batch goes on
        result["status"] = "error"
        result["error"] = "%s: %s" % (type(e).__name__, e)
    result["seconds"] = "%.3f" % (time.monotonic() - start)
    return result


class Results:
    """results.csv, a line per job as it ends, so that what finished before a
    crash is on record."""

    def __init__(self, path):
        self.file = open(path, "w", newline="", encoding="utf-8")
        self.writer = csv.DictWriter(self.file, RESULT_COLUMNS)
        self.writer.writeheader()
        self.failed = 0

    def add(self, result):
        self.failed += result["status"] == "error"
        self.writer.writerow({c: result.get(c, "") for c in RESULT_COLUMNS})
        self.file.flush()

    def close(self):
        self.file.close()


def worker_environment(workers):
    """What each local worker process starts with: the orvex package on its
    path, and its fair share of the CPUs (at least one) for the library's
    threads and Mesa's rasteriser, which otherwise each take every CPU. A
    count the user set for either stays."""
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.environ.get("PYTHONPATH", "")
    env = {"PYTHONPATH": package_root + (os.pathsep + path if path else "")}
    share = str(max(1, len(os.sched_getaffinity(0)) // workers))
    for name in ("ORVEX_NUM_THREADS", "LP_NUM_THREADS"):
        env[name] = os.environ.get(name, share)
    return env


def default_workers(jobs):
    """One worker per CPU, which measured fastest (40 jobs of 8 views on 15
    CPUs: 15 workers 3.3 s, 8 workers 5.0 s), but no more than there are
    jobs to do: a worker with nothing to do only costs its start, and the
    fewer workers, the more threads each gets."""
    return max(1, min(len(os.sched_getaffinity(0)), jobs))


def open_client(args, jobs):
    """(client, cluster or None) for `jobs` jobs to do."""
    from dask.distributed import Client, LocalCluster
    if args.scheduler:
        return Client(args.scheduler), None
    workers = args.workers or default_workers(jobs)
    # Each worker a process of its own with one thread: a GL context is
    # current on one thread, and draws for one process.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           silence_logs=logging.ERROR, env=worker_environment(workers))
    return Client(cluster), cluster


def run(args):
    outdir = os.path.abspath(args.outdir)
    try:
        jobs, failures = read_manifest(args.manifest, outdir)
        os.makedirs(outdir, exist_ok=True)
    except (ManifestError, OSError) as e:
        print("orvex-batch: %s" % e, file=sys.stderr)
        return 2
    from dask.distributed import as_completed
    from tqdm import tqdm
    results = Results(os.path.join(outdir, "results.csv"))
    for row, mesh, message in failures:
        results.add({"row": row, "mesh": mesh, "status": "error", "error": message})
    # A job whose outputs are all there is recorded here: a rerun that has
    # nothing left to do starts no cluster. The workers check again, for
    # the outputs that appear meanwhile.
    pending = []
    for job in jobs:
        if all(os.path.exists(p) for _, p in job.files()):
            results.add({"row": job.row, "mesh": job.mesh, "status": "skipped", "written": 0,
                         "skipped": len(job.files()), "seconds": "0.000", "error": ""})
        else:
            pending.append(job)
    if not pending:
        results.close()
        remove_leftover_temps(jobs)
        return 1 if results.failed else 0
    client, cluster = open_client(args, len(pending))
    try:
        futures = client.map(run_job, pending, pure=False)
        job_of = {f.key: j for f, j in zip(futures, pending)}
        done = len(failures) + len(jobs) - len(pending)
        bar = tqdm(total=len(jobs) + len(failures), initial=done, unit="job",
                   desc="orvex-batch", file=sys.stderr)
        for future in as_completed(futures):
            try:
                result = future.result()
            except Exception as e:  # a worker that died too often, a lost connection
                job = job_of[future.key]
                result = {"row": job.row, "mesh": job.mesh, "status": "error",
                          "error": "%s: %s" % (type(e).__name__, e)}
            results.add(result)
            bar.update(1)
            future.release()
        bar.close()
    finally:
        results.close()
        client.close()
        if cluster is not None:
            cluster.close()
    remove_leftover_temps(jobs)
    return 1 if results.failed else 0


def remove_leftover_temps(jobs):
    """A worker killed while writing leaves its temporary file."""
    for job in jobs:
        for _, path in job.files():
            for t in leftover_temps(path):
                try:
                    os.remove(t)
                except OSError:
                    pass


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="orvex-batch", description=__doc__.split("\n\n")[0],
        epilog="The manifest's columns: mesh,views,keys,size,outputs (see python3 -m pydoc "
               "orvex.batch).")
    parser.add_argument("manifest", help="CSV with the columns mesh,views,keys,size,outputs")
    parser.add_argument("-o", dest="outdir", required=True, metavar="OUTDIR",
                        help="where the drawings and results.csv go")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of the local cluster (default: one per CPU, "
                            "at most one per job)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, e.g. tcp://host:8786")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
