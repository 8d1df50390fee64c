"""orvex.render_many: many drawings at once, on processes of this machine or
on a Dask cluster.

    import orvex
    jobs = [{"mesh": "bunny.obj", "views": 8, "keys": "c",
             "outputs": ["out/bunny/{view}.png", "out/bunny/{view}.svg"]},
            {"mesh": "horse.ply", "outputs": "out/horse.png", "size": (400, 300)}]
    for outputs in orvex.render_many(jobs):
        for o in outputs:
            print(o.path, o.status, o.seconds, o.error)

A job is a mapping or an object with these fields (orvex.batch.Job is one):

  mesh     the mesh file
  outputs  a path or a list of paths, all written from one frame (the
           results name them absolute); the extension (png, ppm, svg, pdf)
           chooses the format. With `views`, "{view}" in a path is the
           view's number (from 0).
  keys     the viewer's key letters, replayed on the mesh (default "")
  size     (width, height), default (820, 700)
  view     one view: an orvex.View, or an object with `index` and `count`
           (view index of orvex.orbit(mesh, count)); default the orbit of
           one view, as orvex-render draws
  views    instead of view: an orbit count n (views 0 .. n-1 of
           orvex.orbit(mesh, n)) or a list of views

The work goes out view by view, so one job of many views is shared among
the workers, and each worker reads a mesh once for all the views it draws
of it.
"""
import collections
import os
import time
import warnings
from collections.abc import Mapping
from dataclasses import dataclass

DEFAULT_SIZE = (820, 700)


@dataclass(frozen=True)
class Output:
    """What became of one output file: status "ok" or "error" (then error is
    the exception's type and message), seconds the drawing of its frame took
    (its reading of the mesh included when it was the first), notes what
    render_to_file said the file cannot show as the frame does."""
    path: str
    status: str
    seconds: float
    error: str = ""
    notes: tuple = ()


def _field(job, name, default=None):
    value = job.get(name) if isinstance(job, Mapping) else getattr(job, name, None)
    return default if value is None else value


def _view_choice(view):
    """What a worker turns into a view: None, ("orbit", index, count), or
    the view itself (a View or a 4 x 4 array pickle)."""
    if view is None:
        return ("orbit", 0, 1)
    if hasattr(view, "index") and hasattr(view, "count"):
        return ("orbit", int(view.index), int(view.count))
    return view


def _tasks(number, job):
    """The job's frames: (job number, mesh, keys, chosen view, size, paths)
    each. TypeError or ValueError for a job that does not say what to draw."""
    mesh = _field(job, "mesh")
    if mesh is None:
        raise ValueError("job %d: no mesh" % number)
    mesh = os.path.abspath(os.fsdecode(mesh))
    keys = str(_field(job, "keys", ""))
    size = tuple(int(v) for v in _field(job, "size", DEFAULT_SIZE))
    outputs = _field(job, "outputs")
    if isinstance(outputs, (str, bytes, os.PathLike)):
        outputs = [outputs]
    outputs = [os.path.abspath(os.fsdecode(p)) for p in outputs or ()]
    if not outputs:
        raise ValueError("job %d: no outputs" % number)
    views = _field(job, "views")
    if views is None:
        return [(number, mesh, keys, _view_choice(_field(job, "view")), size, tuple(outputs))]
    if isinstance(views, int):
        if views < 1:
            raise ValueError("job %d: views: an orbit count must be at least 1" % number)
        choices = [("orbit", k, views) for k in range(views)]
    else:
        choices = [_view_choice(v) for v in views]
    if len(choices) > 1 and not all("{view}" in p for p in outputs):
        raise ValueError("job %d: with several views every output path needs {view}" % number)
    return [(number, mesh, keys, choice, size, tuple(p.replace("{view}", str(k)) for p in outputs))
            for k, choice in enumerate(choices)]


# A worker's meshes, the most recently used last: the file's identity (so
# that a changed file is read again) and, for keys that change the mesh,
# the keys, to (mesh, {keys: options}, {(keys, count): orbit}).
_MESHES = collections.OrderedDict()
_KEPT = 8


def _identity(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def _prepared(path, keys):
    """(mesh, options, orbits) for a frame of the mesh at path with keys."""
    import orvex
    identity = _identity(path)
    try:
        orvex.DrawOptions().apply_keys(keys)
        own = ""
    except ValueError:
        # A key that edits the mesh (or bad letters, which raise again
        # below): a mesh of its own.
        own = keys
    entry = _MESHES.get((identity, own))
    if entry is None:
        entry = (orvex.read(path), {}, {})
        _MESHES[(identity, own)] = entry
        while len(_MESHES) > _KEPT:
            _MESHES.popitem(last=False)
    _MESHES.move_to_end((identity, own))
    mesh, options, orbits = entry
    if keys not in options:
        o = orvex.DrawOptions()
        o.apply_keys(keys, mesh)
        options[keys] = o
    return mesh, options[keys], orbits


def _draw(task):
    """Draws one frame to its paths: (job number, paths, error, seconds, notes)."""
    number, path, keys, choice, size, paths = task
    start = time.monotonic()
    error, notes = "", ()
    try:
        import orvex
        mesh, options, orbits = _prepared(path, keys)
        view = choice
        if isinstance(choice, tuple) and choice and choice[0] == "orbit":
            _, index, count = choice
            if (keys, count) not in orbits:
                orbits[(keys, count)] = orvex.orbit(mesh, count, 0.0, options)
            view = orbits[(keys, count)][index]
        # render_to_file returns its notes and says them as warnings too:
        # each once.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            said = orvex.render_to_file(mesh, path=list(paths), options=options, view=view,
                                        size=size)
        notes = tuple(dict.fromkeys(list(said or ()) + [str(w.message) for w in caught]))
    except Exception as e:  # the job's result; the other jobs go on
        error = "%s: %s" % (type(e).__name__, e)
    return number, paths, error, time.monotonic() - start, notes


def _share(workers):
    return max(1, len(os.sched_getaffinity(0)) // workers)


def _start_worker(threads):
    # Mesa's rasteriser takes every CPU unless told, as the library does.
    os.environ.setdefault("LP_NUM_THREADS", str(threads))
    import orvex
    orvex.set_num_threads(threads)


_THREADS = [0]


def _draw_on_dask(task, shares):
    """_draw on a Dask worker, which first takes its host's share of the
    CPUs (shares: host to workers on it)."""
    if not _THREADS[0]:
        from dask.distributed import get_worker
        host = get_worker().address.rsplit(":", 1)[0]
        _THREADS[0] = _share(shares.get(host, 1))
        _start_worker(_THREADS[0])
    return _draw(task)


_DIED = "BrokenProcessPool: the worker process ended while drawing it"


def _on_pool(tasks, workers):
    """(job number, paths, error, seconds, notes) of each task as it ends. When a
    worker dies (a signal, a crash in the library) the frames in hand go to
    a fresh pool one at a time, so that only the one that kills a worker
    fails."""
    import multiprocessing
    from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait
    from concurrent.futures.process import BrokenProcessPool
    todo, suspects = collections.deque(tasks), collections.deque()
    while todo or suspects:
        # Spawned, not forked: a process forked from one that has drawn cannot draw.
        pool = ProcessPoolExecutor(workers, multiprocessing.get_context("spawn"),
                                   initializer=_start_worker, initargs=(_share(workers),))
        running = {}
        try:
            while todo or suspects or running:
                if suspects:
                    if not running:
                        future = pool.submit(_draw, suspects[0])
                        running[future] = suspects.popleft()
                else:
                    # A few frames ahead of each worker, not the whole list at once.
                    while todo and len(running) < 4 * workers:
                        future = pool.submit(_draw, todo[0])
                        running[future] = todo.popleft()
                ended, _ = wait(running, return_when=FIRST_COMPLETED)
                for future in ended:
                    yield future.result()
                    del running[future]
        except BrokenProcessPool:
            lost = []
            for future, task in running.items():
                if future.done() and future.exception() is None:
                    yield future.result()
                else:
                    lost.append(task)
            if len(lost) == 1:
                yield lost[0][0], lost[0][5], _DIED, 0.0, ()
            else:
                suspects.extend(lost)
        except BaseException:
            pool.shutdown(wait=False, cancel_futures=True)
            raise
        finally:
            pool.shutdown(wait=True, cancel_futures=True)


def _on_dask(tasks, client):
    from dask.distributed import as_completed
    shares = collections.Counter(address.rsplit(":", 1)[0]
                                 for address in client.scheduler_info()["workers"])
    futures = client.map(_draw_on_dask, tasks, shares=dict(shares), pure=False)
    for future in as_completed(futures):
        yield future.result()
        future.release()


def default_workers(frames):
    """One worker per CPU, at most one per frame. Measured by
    bench/batch_bench.py (40 rows of the bunny and the horse, 100 frames, on
    15 CPUs with other work beside): 1 worker 3.7 s, 2 1.8 s, 4 1.8 s, 8
    0.8 s, 15 0.6 s. Each worker draws on its share of the CPUs, so more
    workers cost no threads, and they overlap one another's serial parts
    (reading, encoding the file)."""
    return max(1, min(len(os.sched_getaffinity(0)), frames))


def _output(path, error, seconds, notes):
    return Output(path, "error" if error else "ok", seconds, error, notes)


def render_many(jobs, client=None, progress=None, workers=None):
    """Draws every job; returns, in job order, a list per job of an Output
    per file it writes.

    The frames run on `client` (a dask.distributed.Client; its workers need
    orvex and the same files) when given, else on `workers` processes of
    this machine (default: one per CPU, at most one per frame), each with
    its share of the CPUs' threads. A failed frame is recorded in its
    outputs' results and the others go on. progress, when given, hears of
    each job as its last frame ends: progress.update(1) for a tqdm-like
    object, else progress(job number, its outputs).
    """
    jobs = list(jobs)
    frames = [_tasks(number, job) for number, job in enumerate(jobs)]
    tasks = [t for f in frames for t in f]
    results = [[] for _ in jobs]
    left = [len(f) for f in frames]
    if workers is not None and workers < 1:
        raise ValueError("workers must be at least 1")
    if not tasks:
        return results
    # A mesh's frames one after another, so that a worker tends to draw from
    # the mesh it has read.
    order = sorted(tasks, key=lambda t: (t[1], t[2]))
    if client is not None:
        done = _on_dask(order, client)
    else:
        done = _on_pool(order, min(workers or default_workers(len(tasks)), len(tasks)))
    paths_of = collections.defaultdict(list)
    for number, paths, error, seconds, notes in done:
        paths_of[number].append((paths, error, seconds, notes))
        left[number] -= 1
        if left[number]:
            continue
        # The job's outputs in the order it gave them, view by view.
        drawn = {p: frame[1:] for frame in paths_of.pop(number) for p in frame[0]}
        results[number] = [_output(p, *drawn[p]) for t in frames[number] for p in t[5]]
        if progress is None:
            continue
        if hasattr(progress, "update"):
            progress.update(1)
        else:
            progress(number, results[number])
    return results
