"""orvex.render_many and orvex.render_as_completed: many drawings at once,
on processes of this machine or on a Dask cluster.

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
of it. render_as_completed takes any iterable of jobs, a generator too, and
yields (job number, outputs) as each job ends:

    for number, outputs in orvex.render_as_completed(jobs_from_a_database()):
        ...
"""
import collections
import itertools
import os
import signal
import threading
import time
import warnings
from collections.abc import Mapping
from dataclasses import dataclass

DEFAULT_SIZE = (820, 700)
# Seconds without progress and without a worker before a cluster's wait is told.
WAIT_NOTICE = 5.0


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


def _frames(number, job):
    """(frame count, the job's frames): each frame (job number, view number,
    mesh, keys, chosen view, size, paths), made as they are asked for, so
    that an orbit of many views costs nothing up front. TypeError or
    ValueError, at once, for a job that does not say what to draw."""
    mesh = _field(job, "mesh")
    if mesh is None:
        raise ValueError("job %d: no mesh" % number)
    mesh = os.path.abspath(os.fsdecode(mesh))
    keys = str(_field(job, "keys", ""))
    size = tuple(int(v) for v in _field(job, "size", DEFAULT_SIZE))
    outputs = _field(job, "outputs")
    if isinstance(outputs, (str, bytes, os.PathLike)):
        outputs = [outputs]
    outputs = tuple(os.path.abspath(os.fsdecode(p)) for p in outputs or ())
    if not outputs:
        raise ValueError("job %d: no outputs" % number)
    views = _field(job, "views")
    if views is None:
        chosen = _view_choice(_field(job, "view"))
        return 1, iter([(number, 0, mesh, keys, chosen, size, outputs)])
    if isinstance(views, int):
        if views < 1:
            raise ValueError("job %d: views: an orbit count must be at least 1" % number)
        count = views
        choices = (("orbit", k, views) for k in range(views))
    else:
        views = list(views)
        if not views:
            raise ValueError("job %d: views: an empty list" % number)
        count = len(views)
        choices = (_view_choice(v) for v in views)
    if count > 1 and not all("{view}" in p for p in outputs):
        raise ValueError("job %d: with several views every output path needs {view}" % number)
    return count, ((number, k, mesh, keys, choice, size,
                    tuple(p.replace("{view}", str(k)) for p in outputs))
                   for k, choice in enumerate(choices))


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
    """Draws one frame to its paths: (job number, view number, paths, error,
    seconds, notes)."""
    number, k, path, keys, choice, size, paths = task
    start = time.monotonic()
    error, notes = "", ()
    try:
        import orvex
        # The reader's notes (on the frame that reads the mesh) and
        # render_to_file's, which it returns and says as warnings too: each once.
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            mesh, options, orbits = _prepared(path, keys)
            view = choice
            if isinstance(choice, tuple) and choice and choice[0] == "orbit":
                _, index, count = choice
                if (keys, count) not in orbits:
                    orbits[(keys, count)] = orvex.orbit(mesh, count, 0.0, options)
                view = orbits[(keys, count)][index]
            said = orvex.render_to_file(mesh, path=list(paths), options=options, view=view,
                                        size=size)
        notes = tuple(dict.fromkeys([str(w.message) for w in caught] + list(said or ())))
    except Exception as e:  # the job's result; the other jobs go on
        error = "%s: %s" % (type(e).__name__, e)
    return number, k, paths, error, time.monotonic() - start, notes


def _threads(workers):
    """Each worker's threads: ORVEX_NUM_THREADS when the user set it (the
    library checks it), else its share of this process's CPUs, at least one."""
    given = os.environ.get("ORVEX_NUM_THREADS", "")
    if given.isdigit() and int(given) > 0:
        return int(given)
    return max(1, len(os.sched_getaffinity(0)) // workers)


def _start_worker(threads):
    # The caller's Ctrl-C is for the caller, which then ends its workers (a
    # Dask worker draws on a thread of its own and has its own way).
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)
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
        _THREADS[0] = _threads(shares.get(host, 1))
        _start_worker(_THREADS[0])
    return _draw(task)


_DIED = "BrokenProcessPool: the worker process ended while drawing it"


def _submit(pool, task):
    # The pool spawns its workers in submit: with SIGINT blocked meanwhile
    # they start with it blocked, so that even the moments before their
    # initializer runs a Ctrl-C from the terminal (which signals the whole
    # process group) reaches the caller alone; it is delivered here after.
    if threading.current_thread() is not threading.main_thread():
        return pool.submit(_draw, task)
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        return pool.submit(_draw, task)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, mask)


def _on_pool(tasks, workers):
    """(job number, view number, paths, error, seconds, notes) of each task
    as it ends, the tasks taken from their iterator as workers are free.
    Without a worker count, one per CPU, at most one per task. When a worker
    dies (a signal, a crash in the library) the frames in hand go to a fresh
    pool one at a time, so that only the one that kills a worker fails."""
    import multiprocessing
    from concurrent.futures import FIRST_COMPLETED, ProcessPoolExecutor, wait
    from concurrent.futures.process import BrokenProcessPool
    tasks = iter(tasks)
    todo, suspects = collections.deque(), collections.deque()
    if workers is None:
        cpus = len(os.sched_getaffinity(0))
        todo.extend(itertools.islice(tasks, cpus))
        workers = default_workers(len(todo))
    else:
        todo.extend(itertools.islice(tasks, 1))

    def next_task():
        if todo:
            return todo.popleft()
        return next(tasks, None)

    while todo or suspects:
        # Spawned, not forked: a process forked from one that has drawn cannot draw.
        pool = ProcessPoolExecutor(workers, multiprocessing.get_context("spawn"),
                                   initializer=_start_worker, initargs=(_threads(workers),))
        running = {}
        flowing = True
        try:
            while suspects or running or flowing:
                if suspects:
                    if not running:
                        task = suspects.popleft()
                        running[_submit(pool, task)] = task
                else:
                    # A few frames ahead of each worker, not the whole list at once.
                    while flowing and len(running) < 4 * workers:
                        task = next_task()
                        if task is None:
                            flowing = False
                            break
                        running[_submit(pool, task)] = task
                if not running:
                    break
                ended, _ = wait(running, return_when=FIRST_COMPLETED)
                # In the order they were sent, not the set's: a note that
                # several frames give is then told with the first of them.
                for future in [f for f in running if f in ended]:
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
                yield lost[0][:2] + (lost[0][6], _DIED, 0.0, ())
            else:
                suspects.extend(lost)
            # What the iterator still holds comes after the suspects.
            if flowing:
                task = next_task()
                if task is not None:
                    todo.appendleft(task)
        finally:
            # Also when the caller stops (Ctrl-C, the generator closed): the
            # frames in hand finish, so that no file is left half written,
            # and no more start.
            pool.shutdown(wait=True, cancel_futures=True)


def _on_dask(tasks, client, notice):
    """As _on_pool, on the client's cluster; notice(line) when no worker has
    been there for WAIT_NOTICE seconds with frames waiting."""
    from dask.distributed import as_completed
    tasks = iter(tasks)
    done = as_completed()
    in_flight = {}  # future key to (future, task)
    flowing, told, last = True, False, time.monotonic()
    try:
        while True:
            workers = client.scheduler_info().get("workers", {})
            while flowing and len(in_flight) < 4 * max(len(workers), 1):
                task = next(tasks, None)
                if task is None:
                    flowing = False
                    break
                shares = collections.Counter(a.rsplit(":", 1)[0] for a in workers)
                future = client.submit(_draw_on_dask, task, shares=dict(shares), pure=False)
                in_flight[future.key] = (future, task)
                done.add(future)
            if not in_flight:
                return
            ready = done.next_batch(block=False)
            if not ready:
                if not told and time.monotonic() - last > WAIT_NOTICE and not workers:
                    notice("waiting for a worker (none is connected; %d views waiting)"
                           % len(in_flight))
                    told = True
                time.sleep(0.05)
                continue
            for future in ready:
                _, task = in_flight.pop(future.key)
                try:
                    result = future.result()
                except Exception as e:  # a worker that died too often, a lost connection
                    result = task[:2] + (task[6], "%s: %s" % (type(e).__name__, e), 0.0, ())
                future.release()
                yield result
            last, told = time.monotonic(), False
    finally:
        # Stopped early: what has not run is not left queued on the cluster.
        if in_flight:
            client.cancel([f for f, _ in in_flight.values()])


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


def _stream(counted, client, workers, notice):
    """Yields (job number, outputs) as each job's last frame ends; counted
    yields (number, frame count, frames) and is read as frames are needed."""
    if workers is not None and workers < 1:
        raise ValueError("workers must be at least 1")
    left, drawn = {}, {}

    def tasks():
        for number, count, frames in counted:
            left[number] = count
            drawn[number] = {}
            yield from frames

    if client is not None:
        if notice is None:
            def notice(line):
                warnings.warn(line, RuntimeWarning, stacklevel=3)
        done = _on_dask(tasks(), client, notice)
    else:
        done = _on_pool(tasks(), workers)
    try:
        for number, k, paths, error, seconds, notes in done:
            drawn[number][k] = [_output(p, error, seconds, notes) for p in paths]
            left[number] -= 1
            if not left[number]:
                del left[number]
                frames = drawn.pop(number)
                # The job's outputs in the order it gave them, view by view.
                yield number, [o for k in sorted(frames) for o in frames[k]]
    finally:
        done.close()


def render_as_completed(jobs, client=None, workers=None, notice=None):
    """Draws the jobs as render_many does, and yields (job number, its list
    of Output) as each job's last frame ends, numbers counted from 0 in the
    order the jobs came. `jobs` may be any iterable, a generator included:
    it is read as workers become free, a few frames ahead of them, so that
    a long or endless stream of jobs costs no memory up front. A job that
    does not say what to draw raises ValueError when it is reached.
    notice(line), for a client whose cluster has no worker, says that the
    frames are waiting (default: a RuntimeWarning). Closing the generator,
    or an exception in it (Ctrl-C), lets the frames in hand finish (their
    files are whole) and starts no more."""
    def counted():
        for number, job in enumerate(jobs):
            yield (number,) + _frames(number, job)
    return _stream(counted(), client, workers, notice)


def render_many(jobs, client=None, progress=None, workers=None):
    """Draws every job; returns, in job order, a list per job of an Output
    per file it writes.

    The frames run on `client` (a dask.distributed.Client; its workers need
    orvex and the same files) when given, else on `workers` processes of
    this machine (default: one per CPU, at most one per frame), each with
    its share of the CPUs' threads. A failed frame is recorded in its
    outputs' results and the others go on. progress, when given, hears of
    each job as its last frame ends: progress.update(1) for a tqdm-like
    object, else progress(job number, its outputs). Every job is checked
    before any is drawn; render_as_completed gives the results as they come.
    The local workers are spawned: a script keeps its top-level work under
    `if __name__ == "__main__":`, as multiprocessing asks.
    """
    jobs = list(jobs)
    counted = [(number,) + _frames(number, job) for number, job in enumerate(jobs)]
    results = [[] for _ in jobs]
    # A mesh's frames one after another, so that a worker tends to draw from
    # the mesh it has read.
    order = sorted(counted, key=lambda c: (os.path.abspath(os.fsdecode(_field(jobs[c[0]], "mesh"))),
                                           str(_field(jobs[c[0]], "keys", ""))))
    for number, outputs in _stream(iter(order), client, workers, None):
        results[number] = outputs
        if progress is None:
            continue
        if hasattr(progress, "update"):
            progress.update(1)
        else:
            progress(number, outputs)
    return results
