"""orvex.render_many on spawned worker processes and on a Dask cluster: the
files of render_to_file, the results in job order, a failed job among
others that complete."""
import os
import re
import subprocess
import sys
import warnings

import pytest

import orvex
import support

BROKEN = os.path.join(support.SOURCE_DIR, "tests", "corpus", "ply-huge-count.ply")


def write_sphere(path, rings, segments, *extra):
    subprocess.run([sys.executable, os.path.join(support.SOURCE_DIR, "tests", "viewer",
                                                 "write_sphere.py"), str(path), str(rings),
                    str(segments), *extra], check=True)
    return str(path)


class Killer:
    """A view whose unpickling ends the worker process that receives it."""

    def __reduce__(self):
        return (os._exit, (3,))


@pytest.fixture(scope="module")
def meshes(tmp_path_factory):
    folder = tmp_path_factory.mktemp("meshes")
    return (write_sphere(folder / "round.ply", 12, 24),
            write_sphere(folder / "squash.ply", 10, 20, "squash"))


def direct(mesh_path, keys, view, size, paths):
    """The files render_to_file writes in this process; its notes, those it
    only warns (a blank drawing's) among them, each once."""
    mesh = orvex.read(mesh_path)
    options = orvex.DrawOptions()
    options.apply_keys(keys, mesh)
    if isinstance(view, tuple):
        view = orvex.orbit(mesh, view[1], 0.0, options)[view[0]]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        said = orvex.render_to_file(mesh, path=list(paths), options=options, view=view, size=size)
    return tuple(dict.fromkeys([str(w.message) for w in caught] + list(said)))


def contents(paths):
    """The files' bytes, less the time a PDF says it was made."""
    return [re.sub(rb"/CreationDate \(D:[^)]*\)", b"", open(p, "rb").read()) for p in paths]


def test_the_files_of_render_to_file_in_job_order(meshes, tmp_path):
    round_, squash = meshes
    side = orvex.orbit(orvex.read(squash), 4)[1]
    # (mesh, keys, views or view, size, outputs); the views of each row
    # drawn directly for comparison.
    rows = [
        (round_, "", {"views": 3}, (160, 120), ["r{view}.png", "r{view}.svg"]),
        (squash, "c", {"view": side}, (200, 100), ["s.png", "s.pdf"]),
        (squash, "dD^R", {"views": 2}, (120, 160), ["t{view}.png"]),
        (round_, "S", {}, (140, 140), ["u.svg"]),
        (round_, "t", {}, (140, 140), ["w.svg"]),  # with a note
        (squash, "", {"views": [side, orvex.orbit(orvex.read(squash), 4)[3]]}, (100, 90),
         ["v{view}.png"]),
    ]
    jobs = [dict(mesh=m, keys=k, size=s, outputs=[str(tmp_path / "many" / o) for o in out], **v)
            for m, k, v, s, out in rows]
    (tmp_path / "many").mkdir()
    (tmp_path / "direct").mkdir()
    heard = []
    results = orvex.render_many(jobs, workers=2, progress=lambda n, r: heard.append((n, r)))
    assert sorted(n for n, _ in heard) == list(range(len(rows)))
    assert [r for _, r in sorted(heard, key=lambda h: h[0])] == results
    for (mesh, keys, v, size, out), result in zip(rows, results):
        if "views" in v:
            views = v["views"]
            views = [(k, views) for k in range(views)] if isinstance(views, int) else views
        else:
            views = [v.get("view", (0, 1))]
        expected, notes = [], []
        for k, view in enumerate(views):
            paths = [str(tmp_path / "direct" / o.replace("{view}", str(k))) for o in out]
            notes += [direct(mesh, keys, view, size, paths)] * len(paths)
            expected += paths
        assert [r.notes for r in result] == notes
        assert [r.path for r in result] == [p.replace("direct", "many") for p in expected]
        assert [(r.status, r.error) for r in result] == [("ok", "")] * len(expected)
        assert all(r.seconds > 0 for r in result)
        assert contents(r.path for r in result) == contents(expected)


def test_failed_jobs_are_reported_and_the_others_complete(meshes, tmp_path):
    round_, _ = meshes
    good = {"mesh": round_, "views": 2, "outputs": str(tmp_path / "good{view}.png")}
    # (job, the start of its error); None: drawn
    cases = [
        (good, None),
        ({"mesh": str(tmp_path / "missing.ply"), "outputs": str(tmp_path / "m.png")},
         "FileNotFoundError"),
        ({"mesh": BROKEN, "outputs": str(tmp_path / "b.png")}, "ValueError"),
        ({"mesh": round_, "outputs": str(tmp_path / "x.bmp")}, "ValueError"),
        ({"mesh": round_, "keys": "^", "outputs": str(tmp_path / "k.png")}, "ValueError"),
        ({"mesh": round_, "view": Killer(), "outputs": str(tmp_path / "dies.png")},
         "BrokenProcessPool"),
        (dict(good, outputs=str(tmp_path / "again{view}.png")), None),
    ]

    class Bar:
        n = 0

        def update(self, k):
            self.n += k

    bar = Bar()
    results = orvex.render_many((job for job, _ in cases), progress=bar, workers=2)
    assert bar.n == len(cases)
    for (job, error), result in zip(cases, results):
        if error is None:
            assert [r.status for r in result] == ["ok", "ok"], result
            assert all(support.read_png(r.path).shape == (700, 820, 3) for r in result)
        else:
            assert [r.path for r in result] == [job["outputs"]]
            assert result[0].status == "error" and result[0].error.startswith(error), result
            assert not os.path.exists(job["outputs"])


@pytest.mark.parametrize("job, message", [
    ({"outputs": "a.png"}, "no mesh"),
    ({"mesh": "m.ply"}, "no outputs"),
    ({"mesh": "m.ply", "views": 0, "outputs": "a{view}.png"}, "at least 1"),
    ({"mesh": "m.ply", "views": 2, "outputs": "a.png"}, "needs {view}"),
])
def test_a_job_that_does_not_say_what_to_draw_is_refused(job, message):
    with pytest.raises(ValueError, match=message):
        orvex.render_many([{"mesh": "n.ply", "outputs": "n.png"}, job])


def test_on_dask_a_changed_mesh_file_is_read_again(meshes, tmp_path):
    from dask.distributed import Client, LocalCluster
    round_, squash = meshes
    mesh = str(tmp_path / "m.ply")
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        for i, source in enumerate((round_, squash)):
            with open(source, "rb") as f, open(mesh, "wb") as g:
                g.write(f.read())
            out = str(tmp_path / ("%d.png" % i))
            [[result]] = orvex.render_many([{"mesh": mesh, "outputs": out, "size": (90, 80)}],
                                           client=client)
            assert (result.path, result.status) == (out, "ok")
            direct(source, "", (0, 1), (90, 80), [str(tmp_path / "direct.png")])
            assert contents([out]) == contents([str(tmp_path / "direct.png")])


def test_the_batch_jobs_draw_as_they_do_alone(meshes, tmp_path):
    from orvex.batch import Job, Orbit
    round_, squash = meshes
    side = orvex.orbit(orvex.read(round_), 3)[2]
    jobs = [Job(squash, (str(tmp_path / ("a%d.png" % k)), str(tmp_path / ("a%d.svg" % k))), "c",
                Orbit(k, 3), (150, 100), "squash/%d" % k) for k in range(3)]
    jobs.append(Job(round_, (str(tmp_path / "b.png"),), "", side, (90, 120), "round/0"))
    results = orvex.render_many(jobs, workers=2)
    assert [[r.path for r in result] for result in results] == [list(j.outputs) for j in jobs]
    drawn = contents(r.path for result in results for r in result)
    for job in jobs:
        job.draw()
    assert drawn == contents(p for j in jobs for p in j.outputs)


def test_workers_share_the_cpus(monkeypatch):
    from orvex import many
    cpus = len(os.sched_getaffinity(0))
    monkeypatch.delenv("ORVEX_NUM_THREADS", raising=False)
    assert [many._threads(w) for w in (1, 2, cpus, 4 * cpus)] == [
        cpus, max(1, cpus // 2), 1, 1]
    # A count the user set stays; one the library would refuse does not.
    monkeypatch.setenv("ORVEX_NUM_THREADS", "3")
    assert many._threads(2) == 3
    monkeypatch.setenv("ORVEX_NUM_THREADS", "0")
    assert many._threads(1) == cpus
    assert [many.default_workers(j) for j in (1, 2, 10 * cpus)] == [1, min(2, cpus), cpus]


def test_a_stream_of_jobs_is_read_as_workers_free(meshes, tmp_path):
    round_, _ = meshes
    taken = []

    def endless():
        # An endless stream: render_many could never return; the stream
        # must only read a few jobs ahead of its two workers.
        k = 0
        while True:
            taken.append(k)
            yield {"mesh": round_, "outputs": str(tmp_path / ("%d.png" % k)), "size": (64, 48)}
            k += 1

    stream = orvex.render_as_completed(endless(), workers=2)
    got = [next(stream) for _ in range(5)]
    stream.close()
    assert len(taken) <= 5 + 4 * 2 + 1, len(taken)
    for number, [output] in got:
        assert (output.path, output.status) == (str(tmp_path / ("%d.png" % number)), "ok")
        support.read_png(output.path)
    # Closed: what was in hand finished whole, nothing half written is left.
    assert all(not name.startswith(".") for name in os.listdir(tmp_path))
    for name in os.listdir(tmp_path):
        support.read_png(str(tmp_path / name))
