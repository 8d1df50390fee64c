"""orvex-batch: line drawings of the meshes of a manifest, view by view, on many processes.

    orvex-batch MANIFEST -o OUTDIR [--force] [--workers N] [--scheduler ADDRESS]
    python3 -m orvex.batch MANIFEST -o OUTDIR ...

The manifest is CSV with a header and the columns
mesh,name,views,keys,size,outputs (only mesh required), one row per way of
drawing a mesh:

  mesh     the mesh file; a relative path is taken from the manifest's folder
  name     the row's folder under OUTDIR; default the mesh's base name, or,
           when an earlier row or a given name has it, <base name>-<row>
           (rows are the manifest's line numbers, the header line 1)
  views    an orbit count from 1 to 10000 (n views around the mesh, 1 = the
           default view) or a view file; default 1
  keys     the viewer's key letters, as orvex-render's --keys (^R is Ctrl-R)
  size     WxH in pixels; default 820x700
  outputs  a ;-separated list of png, svg and pdf; default png

Each view goes to OUTDIR/<name>/<view number>.<ext>, views numbered from 0,
each file written under a temporary name and renamed, so a file that is
there is whole. Two rows of one name are refused before anything runs.
OUTDIR/<name>/.orvex-batch.json records what the row's files were drawn
from (the mesh's path, size and modification time, keys, views, size): a
rerun redraws a row whose record differs, and otherwise only the files that
are missing (a rerun after a crash does only what is missing); --force
redraws every file. OUTDIR/results.csv gets one line per row as it ends
(ok, skipped or error, with the error's message; a skipped row keeps the
seconds of the run that drew it); a failed row does not stop the others.
The notes of a drawing go to standard error with the view they are about,
and at the end a line counts the rows done, skipped and failed.

One run at a time per OUTDIR: a run holds OUTDIR/.orvex-batch.lock (an
flock, freed when the run ends, however it ends), and a second run into the
same OUTDIR is refused with exit status 1. Ctrl-C or SIGTERM stops the run
with one line and removes its temporary files; a rerun finishes the work.
A run that has had no worker for a few seconds says it is waiting for one.

The exit status is 0 when every row succeeded, 1 when one failed, the
OUTDIR is in use or cannot be written, 2 for a bad command line or
manifest, 130 after Ctrl-C and 143 after SIGTERM.

The views go out through orvex.render_as_completed, a few ahead of the
workers as they become free: by default to worker processes of this machine,
one per CPU, or one per view when there are fewer (--workers N: N
processes), each with its share of the CPUs for its threads (unless
ORVEX_NUM_THREADS says how many); --scheduler ADDRESS sends them to a
running Dask cluster (dask-scheduler and dask-worker), whose workers must
have orvex installed and see the same files. Each worker process draws with
one GL context of its own, made on its first view, and keeps the meshes it
has read for their next views.
"""
import argparse
import csv
import fcntl
import itertools
import json
import os
import re
import signal
import sys
from dataclasses import dataclass

FORMATS = ("png", "svg", "pdf")
COLUMNS = ("mesh", "name", "views", "keys", "size", "outputs")
RESULT_COLUMNS = ("row", "name", "mesh", "status", "written", "skipped", "seconds", "error")
# Beyond this an orbit is more likely a typo than a plan, and its files
# would fill a disk.
MAX_VIEWS = 10000
LOCK_NAME = ".orvex-batch.lock"
STATE_NAME = ".orvex-batch.json"
RESULTS_NAME = "results.csv"
OUTPUT_NAME = re.compile(r"^(\d+)\.(png|svg|pdf)$")
# The file writer's hidden temporary beside its file, and from runs that
# wrapped the writer in a temporary of their own, the writer's temporary of
# that (a dot more).
TEMP_NAME = re.compile(r"^\.\.?(\d+)\.(png|svg|pdf)\.tmp-")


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

    def draw(self, mesh=None, options=None, orbits=None):
        """Writes the outputs; returns render_to_file's notes. `mesh` and
        `options`, when given, are the mesh read from self.mesh with
        self.keys applied, and `orbits` a dict from an orbit's count to its
        views (a worker's cache of them)."""
        import orvex
        if mesh is None:
            mesh, options = load(self.mesh, self.keys)
        view = self.view
        if isinstance(view, Orbit):
            orbits = {} if orbits is None else orbits
            if view.count not in orbits:
                orbits[view.count] = orvex.orbit(mesh, view.count, 0.0, options)
            view = orbits[view.count][view.index]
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

    def __init__(self, row, mesh, views, keys, size, outputs, name=None, view_file=None):
        self.row = row              # line of the manifest
        self.mesh = mesh            # absolute path
        self.views = views          # orbit count (int) or the view file's orvex.View
        self.view_file = view_file  # the view file's path, when views is one
        self.keys = keys
        self.size = size            # (width, height)
        self.outputs = outputs      # extensions
        self.name = name            # the given name; Manifest.rows sets the default
        self.folder = None

    def base_name(self):
        return os.path.splitext(os.path.basename(self.mesh))[0]

    def view_count(self):
        return self.views if isinstance(self.views, int) else 1

    def paths(self, k):
        return [os.path.join(self.folder, "%d.%s" % (k, ext)) for ext in self.outputs]

    def job(self, k, outputs):
        view = Orbit(k, self.views) if isinstance(self.views, int) else self.views
        return Job(self.mesh, tuple(outputs), self.keys, view, self.size,
                   "%s/%d" % (self.name, k), self.row)

    def params(self):
        """What decides the row's files; OSError when the mesh is not there."""
        st = os.stat(self.mesh)
        views = (self.views if isinstance(self.views, int)
                 else [float(x) for x in self.views.matrix.flat])
        return {"mesh": self.mesh, "mesh_bytes": st.st_size, "mesh_mtime_ns": st.st_mtime_ns,
                "keys": self.keys, "views": views, "size": list(self.size)}


class ManifestError(Exception):
    pass


def check_name(name):
    if (not name or name.startswith(".") or "/" in name or "\0" in name
            or name == RESULTS_NAME):
        raise ValueError("name %r: a folder name expected (not starting with '.', no '/', "
                         "not %s)" % (name, RESULTS_NAME))
    return name


def parse_row(row, values, base, outdir=None):
    """A Row from the row's values; ValueError names what is wrong. With
    outdir, the row is named as it would be alone (read_manifest names
    the rows of a manifest together)."""
    mesh = (values.get("mesh") or "").strip()
    if not mesh:
        raise ValueError("no mesh")
    mesh = os.path.normpath(os.path.join(base, mesh))
    name = (values.get("name") or "").strip()
    name = check_name(name) if name else None
    views = (values.get("views") or "").strip() or "1"
    view_file = None
    if re.fullmatch(r"[+-]?\d+", views):
        count = int(views)
        if count < 1:
            raise ValueError("views %s: an orbit count must be at least 1" % views)
        if count > MAX_VIEWS:
            raise ValueError("views %s: at most %d views per row" % (views, MAX_VIEWS))
        views = count
    else:
        import orvex
        view_file = os.path.normpath(os.path.join(base, views))
        try:
            views = orvex.View.read(view_file)
        except (OSError, ValueError) as e:
            raise ValueError("views %r: neither an orbit count from 1 to %d nor a readable "
                             "view file (%s)" % (views, MAX_VIEWS, e)) from None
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
    parsed = Row(row, mesh, views, keys, (w, h), list(dict.fromkeys(outputs)), name, view_file)
    if outdir is not None:
        name_rows([parsed], outdir, "")
    return parsed


def name_rows(rows, outdir, path):
    """Gives each row its folder: the given names first (two rows of one
    name are a ManifestError naming them), then the defaults, which avoid
    every name taken."""
    owner = {}
    for r in rows:
        if r.name is not None:
            owner.setdefault(r.name, []).append(r.row)
    clashes = {n: lines for n, lines in owner.items() if len(lines) > 1}
    if clashes:
        raise ManifestError("%s: %s: each row's files need a name of their own" % (path, "; ".join(
            "rows %s are all named %s" % (", ".join(map(str, lines)), n)
            for n, lines in sorted(clashes.items(), key=lambda c: c[1]))))
    for r in rows:
        if r.name is None:
            name = r.base_name()
            if name in owner or name.startswith(".") or name == RESULTS_NAME:
                name = "%s-%d" % (r.base_name(), r.row)
                while name in owner:
                    name += "-%d" % r.row
            r.name = name
            owner[name] = [r.row]
        r.folder = os.path.join(outdir, r.name)


def read_manifest(path, outdir):
    """(rows, failures): the rows that parse, and (row, mesh, message) of
    those that do not."""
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
            lines = [(reader.line_num, values) for values in reader]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise ManifestError("%s: %s" % (path, e)) from None
    rows, failures = [], []
    for line, values in lines:
        try:
            rows.append(parse_row(line, values, base))
        except ValueError as e:
            failures.append((line, values.get("mesh") or "", str(e)))
    name_rows(rows, outdir, path)
    return rows, failures


def write_atomically(path, text):
    temp = os.path.join(os.path.dirname(path), ".%s.tmp-%d" % (os.path.basename(path),
                                                               os.getpid()))
    try:
        with open(temp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temp, path)
    except BaseException:
        try:
            os.remove(temp)
        except OSError:
            pass
        raise


def read_state(folder):
    try:
        with open(os.path.join(folder, STATE_NAME), encoding="utf-8") as f:
            return json.load(f).get("params")
    except (OSError, ValueError, AttributeError):
        return None


def prepare(row):
    """Brings the row's folder up to date with its parameters: the drawings
    of other parameters go, and the record of the row's is written before
    any file is drawn, so that a file there is one of them."""
    current = json.loads(json.dumps(row.params()))
    os.makedirs(row.folder, exist_ok=True)
    if read_state(row.folder) != current:
        for entry in os.scandir(row.folder):
            if OUTPUT_NAME.match(entry.name):
                os.remove(entry.path)
        write_atomically(os.path.join(row.folder, STATE_NAME),
                         json.dumps({"params": current}, indent=1) + "\n")


def remove_leftover_temps(folder, count, outputs):
    """A worker killed while writing leaves its temporary files: those of
    views 0 to count - 1 of the formats `outputs` in the folder go."""
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    for entry in entries:
        m = TEMP_NAME.match(entry.name)
        if m and int(m.group(1)) < count and m.group(2) in outputs:
            try:
                os.remove(entry.path)
            except OSError:
                pass


def previous_results(path):
    """The last run's results.csv by row name, for the timings of the rows
    this run skips."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            return {r["name"]: r for r in csv.DictReader(f) if r.get("name")}
    except (OSError, UnicodeDecodeError, csv.Error, KeyError):
        return {}


class Results:
    """results.csv, a line per row as it ends, so that what finished before a
    crash is on record."""

    def __init__(self, path, previous):
        self.file = open(path, "w", newline="", encoding="utf-8")
        self.writer = csv.DictWriter(self.file, RESULT_COLUMNS)
        self.writer.writeheader()
        self.previous = previous
        self.count = {"ok": 0, "skipped": 0, "error": 0}

    def add(self, result):
        if result["status"] == "skipped":
            before = self.previous.get(result.get("name"))
            if before and before.get("status") in ("ok", "skipped") and before.get("seconds"):
                result["seconds"] = before["seconds"]
        self.count[result["status"]] += 1
        self.writer.writerow({c: result.get(c, "") for c in RESULT_COLUMNS})
        self.file.flush()

    def summary(self):
        return "%d done, %d skipped, %d failed" % (self.count["ok"], self.count["skipped"],
                                                   self.count["error"])

    def close(self):
        self.file.close()


class Tally:
    """A row's views in flight and what its views did."""

    def __init__(self, row):
        self.row = row
        self.pending = 0
        self.generated = False
        self.written = self.skipped = 0
        self.seconds = 0.0
        self.error = ""
        self.noted = set()

    def result(self):
        r = self.row
        status = "error" if self.error else "ok" if self.written else "skipped"
        return {"row": r.row, "name": r.name, "mesh": r.mesh, "status": status,
                "written": self.written, "skipped": self.skipped,
                "seconds": "%.3f" % self.seconds, "error": self.error}


class Stopped(Exception):
    """SIGTERM, raised where the run is, as Ctrl-C's KeyboardInterrupt is."""


def take_lock(outdir):
    """The open lock file, or None when another run holds it (its pid in
    self.holder)."""
    fd = os.open(os.path.join(outdir, LOCK_NAME), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        holder = os.read(fd, 32).decode("ascii", "replace").strip()
        os.close(fd)
        return None, holder
    os.ftruncate(fd, 0)
    os.write(fd, b"%d\n" % os.getpid())
    return fd, None


class Batch:
    """One run: the rows' views handed out lazily, a bounded number in
    flight, each row on record as its last view ends."""

    def __init__(self, args, rows, failures, results):
        self.args, self.rows, self.failures, self.results = args, rows, failures, results
        self.touched = []   # rows whose views this run sent out: their temporaries are its
        self.bar = None
        self.client = None

    def say(self, line):
        if self.bar is not None:
            self.bar.write(line, file=sys.stderr)
        else:
            print(line, file=sys.stderr)

    def finish(self, tally):
        self.results.add(tally.result())
        if self.bar is not None:
            self.bar.update(1)

    def jobs(self):
        """The views to draw, row by row, each row's folder brought up to
        date as it comes; rows with nothing to draw are on record here."""
        for row in self.rows:
            tally = Tally(row)
            self.tallies[row.row] = tally
            try:
                prepare(row)
            except OSError as e:
                tally.error = "%s: %s" % (type(e).__name__, e)
            else:
                self.touched.append(row)
                for k in range(row.view_count()):
                    paths = row.paths(k)
                    todo = paths if self.args.force else [p for p in paths
                                                          if not os.path.exists(p)]
                    tally.skipped += len(paths) - len(todo)
                    if todo:
                        tally.pending += 1
                        yield row.job(k, todo)
            tally.generated = True
            if not tally.pending:
                self.finish(tally)

    def take(self, job, outputs):
        """Puts the outputs of one of the row's views on record."""
        tally = self.tallies[job.row]
        tally.pending -= 1
        tally.written += sum(o.status == "ok" for o in outputs)
        tally.seconds += max((o.seconds for o in outputs), default=0.0)
        error = next((o.error for o in outputs if o.error), "")
        if error and not tally.error:
            tally.error = "%s: %s" % (job.name, error)
        for note in dict.fromkeys(n for o in outputs for n in o.notes):
            if note not in tally.noted:
                tally.noted.add(note)
                self.say("orvex-batch: %s: %s" % (job.name, note))
        if tally.generated and not tally.pending:
            self.finish(tally)

    def run(self):
        from tqdm import tqdm
        from orvex.many import render_as_completed
        self.tallies = {}
        self.bar = tqdm(total=len(self.rows) + len(self.failures), unit="row",
                        desc="orvex-batch", file=sys.stderr)
        for row, mesh, message in self.failures:
            self.results.add({"row": row, "mesh": mesh, "status": "error", "error": message})
            self.bar.update(1)
        sent = {}

        def numbered(jobs):
            # The numbers render_as_completed gives them: their order.
            for number, job in enumerate(jobs):
                sent[number] = job
                yield job

        jobs = self.jobs()
        # The first view before any cluster is reached: a rerun with nothing
        # to do reaches none.
        first = next(jobs, None)
        if first is not None:
            if self.args.scheduler:
                from dask.distributed import Client
                self.client = Client(self.args.scheduler)
            stream = render_as_completed(numbered(itertools.chain([first], jobs)),
                                         client=self.client, workers=self.args.workers,
                                         notice=lambda line: self.say("orvex-batch: " + line))
            try:
                for number, outputs in stream:
                    self.take(sent.pop(number), outputs)
            finally:
                # Stopped: the views in hand finish before the run ends.
                stream.close()
        self.bar.close()
        self.bar = None

    def close(self):
        """Ends the connection to a cluster, then removes what its workers
        left half written."""
        if self.client is not None:
            self.client.close()
        for row in self.touched:
            remove_leftover_temps(row.folder, row.view_count(), row.outputs)


def stop_on_signal(signum, frame):
    # The first signal stops the run; one more while the views in hand
    # finish would cut their files short.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise KeyboardInterrupt() if signum == signal.SIGINT else Stopped()


def run(args):
    outdir = os.path.abspath(args.outdir)
    try:
        rows, failures = read_manifest(args.manifest, outdir)
    except ManifestError as e:
        print("orvex-batch: %s" % e, file=sys.stderr)
        return 2
    try:
        os.makedirs(outdir, exist_ok=True)
        lock, holder = take_lock(outdir)
        if lock is None:
            print("orvex-batch: %s is in use by another run (pid %s): one run at a time per "
                  "OUTDIR" % (outdir, holder or "unknown"), file=sys.stderr)
            return 1
        results_path = os.path.join(outdir, RESULTS_NAME)
        results = Results(results_path, previous_results(results_path))
    except OSError as e:
        print("orvex-batch: cannot write in %s: %s" % (outdir, e.strerror or e), file=sys.stderr)
        return 1
    batch = Batch(args, rows, failures, results)
    stopped = None
    try:
        batch.run()
    except KeyboardInterrupt:
        stopped = ("interrupted", 130)
    except Stopped:
        stopped = ("terminated", 143)
    finally:
        # A signal while the workers end would leave their temporaries.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if batch.bar is not None:
            batch.bar.close()
        batch.close()
        results.close()
        os.close(lock)
    if stopped:
        print("orvex-batch: %s: %s; a rerun does the rest" % (stopped[0], results.summary()),
              file=sys.stderr)
        return stopped[1]
    print("orvex-batch: %s" % results.summary(), file=sys.stderr)
    return 1 if results.count["error"] else 0


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="orvex-batch", description=__doc__.split("\n\n")[0],
        epilog="The manifest's columns: %s, views at most %d per row (see python3 -m pydoc "
               "orvex.batch). One run at a time per OUTDIR: a second run into an OUTDIR "
               "another holds (OUTDIR/%s) is refused, exit status 1; the lock of a run that "
               "was killed is taken over." % (",".join(COLUMNS), MAX_VIEWS, LOCK_NAME))
    parser.add_argument("manifest", help="CSV with the columns " + ",".join(COLUMNS))
    parser.add_argument("-o", dest="outdir", required=True, metavar="OUTDIR",
                        help="where the drawings and results.csv go")
    parser.add_argument("--force", action="store_true",
                        help="redraw every file, also those up to date")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes on this machine (default: one per CPU, "
                            "at most one per view)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, e.g. tcp://host:8786")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.scheduler:
        try:
            import dask.distributed  # noqa: F401
        except ImportError:
            parser.error("--scheduler needs Dask's distributed package (pip install distributed)")
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    try:
        return run(args)
    except KeyboardInterrupt:  # before the run was under way
        print("orvex-batch: interrupted", file=sys.stderr)
        return 130
    except Stopped:
        print("orvex-batch: terminated", file=sys.stderr)
        return 143


if __name__ == "__main__":
    sys.exit(main())
