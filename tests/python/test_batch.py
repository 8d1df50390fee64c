"""orvex-batch on a Dask LocalCluster of two worker processes: every output
of a manifest with a broken mesh among its jobs, the failure on record, a
rerun that does nothing, and a worker killed in the middle of a run."""
import csv
import os
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

import orvex
import support

BROKEN = os.path.join(support.SOURCE_DIR, "tests", "corpus", "ply-huge-count.ply")


def run_batch(manifest, out, *args):
    return subprocess.run([support.program("ORVEX_BATCH"), str(manifest), "-o", str(out), *args],
                          capture_output=True, text=True, timeout=600)


def results(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


def write_manifest(path, rows):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["mesh", "views", "keys", "size", "outputs"])
        writer.writerows(rows)


def expected_outputs(out, rows):
    """Every output path of the rows, by the manifest's rules."""
    paths = set()
    for mesh, views, _, _, outputs in rows:
        n = int(views) if views.isdigit() else 1
        name = os.path.splitext(os.path.basename(mesh))[0]
        for k in range(n):
            for ext in (outputs or "png").split(";"):
                paths.add(os.path.join(out, name, "%d.%s" % (k, ext)))
    return paths


def check_complete(path, size=None):
    """The file is whole: a PNG that decodes (at its size), an SVG that ends,
    a PDF with its trailer."""
    if path.endswith(".png"):
        image = support.read_png(path)
        if size:
            assert image.shape == (size[1], size[0], 3), path
    elif path.endswith(".svg"):
        assert open(path, "rb").read().rstrip().endswith(b"</svg>"), path
    else:
        assert open(path, "rb").read().rstrip().endswith(b"%%EOF"), path


def files_under(out):
    return {os.path.join(d, f) for d, _, names in os.walk(out) for f in names} - {
        os.path.join(out, "results.csv")}


def test_every_output_one_failure_and_a_rerun_that_does_nothing(tmp_path):
    meshes = tmp_path / "meshes"
    meshes.mkdir()
    for i in range(19):
        shape = support.sphere(10 + i, 20 + i) if i % 2 else support.torus(1.0, 0.4, 24 + i, 12)
        support.write_ply(meshes / ("m%02d.ply" % i), *shape)
    shutil.copy(BROKEN, meshes / "broken.ply")
    view_file = tmp_path / "side.xf"
    side = orvex.orbit(orvex.read(meshes / "m04.ply"), 4)[1]
    side.write(view_file)
    keys = ["", "c", "dD^R", "S", "uh"]
    outputs = ["png", "png;svg", "pdf", ""]
    rows = []
    for i in range(19):
        views = "side.xf" if i == 4 else str(1 + i % 3)
        rows.append(["meshes/m%02d.ply" % i, views, keys[i % 5], "120x90" if i % 2 else "100x80",
                     outputs[i % 4]])
    rows.insert(7, ["meshes/broken.ply", "2", "", "100x80", "png"])
    manifest = tmp_path / "jobs.csv"
    write_manifest(manifest, rows)
    out = tmp_path / "out"

    run = run_batch(manifest, out, "--workers", "2")
    assert run.returncode == 1, run.stderr
    assert "20/20" in run.stderr  # the progress bar's last state
    expected = expected_outputs(str(out), [r for r in rows if "broken" not in r[0]])
    assert len(expected) > 40
    assert files_under(str(out)) == expected  # nothing else, no temporary file left
    for path in expected:
        check_complete(path)
    record = results(str(out))
    assert len(record) == 20
    assert sorted(r["status"] for r in record) == ["error"] + ["ok"] * 19
    failed = [r for r in record if r["status"] == "error"][0]
    assert failed["mesh"].endswith("broken.ply") and "2147483647 vertices" in failed["error"]

    # What a job drew is what orvex-render draws: the default view and an
    # orbit view of m05 (views 3, no keys, 120x90; the orbit view given to
    # orvex-render as a view file of full precision), and m04 from the
    # manifest's view file (keys uh, 100x80).
    orbit_file = tmp_path / "orbit1.xf"
    np.savetxt(orbit_file, orvex.orbit(orvex.read(meshes / "m05.ply"), 3)[1].matrix, fmt="%.17g")
    for mesh, made, args in [
            ("m05", "0.png", ("--size", "120x90")),
            ("m05", "1.png", ("--size", "120x90", "--view", str(orbit_file))),
            ("m04", "0.png", ("--size", "100x80", "--keys", "uh", "--view", str(view_file)))]:
        theirs = tmp_path / "theirs.png"
        support.orvex_render(*args, str(meshes / (mesh + ".ply")), "-o", str(theirs))
        np.testing.assert_array_equal(support.read_png(out / mesh / made), support.read_png(theirs),
                                      err_msg=mesh + "/" + made)

    before = {p: (os.stat(p).st_ino, os.stat(p).st_mtime_ns) for p in expected}
    again = run_batch(manifest, out, "--workers", "2")
    assert again.returncode == 1, again.stderr
    assert {p: (os.stat(p).st_ino, os.stat(p).st_mtime_ns) for p in expected} == before
    assert sorted(r["status"] for r in results(str(out))) == ["error"] + ["skipped"] * 19


def test_a_killed_worker_loses_no_finished_output(tmp_path):
    from dask.distributed import Client, LocalCluster
    for i in range(16):
        support.write_ply(tmp_path / ("t%02d.ply" % i), *support.torus(1.0, 0.3 + 0.01 * i, 150, 70))
    rows = [["t%02d.ply" % i, "3", "", "200x150", "png;svg"] for i in range(16)]
    manifest = tmp_path / "jobs.csv"
    write_manifest(manifest, rows)
    out = tmp_path / "out"
    expected = expected_outputs(str(out), rows)

    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    client = Client(cluster)
    try:
        batch = subprocess.Popen([support.program("ORVEX_BATCH"), str(manifest), "-o", str(out),
                                  "--scheduler", cluster.scheduler_address],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 300
        while len([p for p in expected if os.path.exists(p)]) < 4:
            assert batch.poll() is None, batch.stderr.read()
            assert time.monotonic() < deadline, "no output appeared"
            time.sleep(0.02)
        finished = {p: open(p, "rb").read() for p in expected if os.path.exists(p)}
        victim = sorted(client.run(os.getpid).values())[0]
        os.kill(victim, signal.SIGKILL)
        _, err = batch.communicate(timeout=600)
        assert batch.returncode in (0, 1), err
        assert len(finished) < len(expected), "the run ended before the kill"
        for path, data in finished.items():
            assert open(path, "rb").read() == data, path
        for path in files_under(str(out)) & expected:
            check_complete(path, (200, 150))

        rerun = run_batch(manifest, out, "--scheduler", cluster.scheduler_address)
        assert rerun.returncode == 0, rerun.stderr
        assert files_under(str(out)) == expected
        for path in expected:
            check_complete(path, (200, 150))
        assert {r["status"] for r in results(str(out))} <= {"ok", "skipped"}
    finally:
        client.close()
        cluster.close()


def test_the_temporaries_of_a_killed_write_are_removed(tmp_path):
    from orvex.batch import Row, remove_leftover_temps
    job = Row(3, str(tmp_path / "t.ply"), 2, "", (200, 150), ["png", "svg"], str(tmp_path))
    os.makedirs(job.folder)
    # The batch's temporary of 0.png, the file writer's temporary of that,
    # and names that are not temporaries of the job's outputs.
    left = [".0.png.tmp-9439-93911166.png", "..0.png.tmp-9439-93911166.png.tmp-7hUd3p",
            ".1.svg.tmp-12-abcdef01.svg"]
    kept = ["0.png", ".0.pngx.tmp-1-2.png", "..2.png.tmp-1-2.png.tmp-x", "notes.txt"]
    for name in left + kept:
        open(os.path.join(job.folder, name), "w").close()
    remove_leftover_temps([job])
    assert sorted(os.listdir(job.folder)) == sorted(kept)


def test_bad_command_lines_and_manifests(tmp_path):
    manifest = tmp_path / "jobs.csv"
    manifest.write_text("mesh,colour\nx.ply,red\n")
    run = run_batch(manifest, tmp_path / "out", "--workers", "1")
    assert run.returncode == 2 and "unknown columns colour" in run.stderr
    run = run_batch(tmp_path / "missing.csv", tmp_path / "out", "--workers", "1")
    assert run.returncode == 2 and "missing.csv" in run.stderr
    # Rows that cannot be drawn are on record without a worker.
    from orvex.batch import read_manifest
    support.write_ply(tmp_path / "a.ply", *support.sphere(6, 12))
    write_manifest(manifest, [["a.ply", "0", "", "", ""], ["a.ply", "", "", "10y10", ""],
                              ["a.ply", "", "", "", "png;gif"], ["a.ply", "2", "", "", ""],
                              ["sub/a.ply", "", "", "", ""]])
    jobs, failures = read_manifest(str(manifest), str(tmp_path / "out"))
    assert [j.row for j in jobs] == [5]
    assert [f[0] for f in failures] == [2, 3, 4, 6]
    assert "at least 1" in failures[0][2] and "WxH" in failures[1][2]
    assert "png, svg, pdf" in failures[2][2] and "row 5" in failures[3][2]
    assert jobs[0].mesh == str(tmp_path / "a.ply")


@pytest.mark.parametrize("entry", ["module", "script"])
def test_the_batch_command_runs_as_a_module_and_a_script(tmp_path, entry):
    support.write_ply(tmp_path / "a.ply", *support.sphere(6, 12))
    write_manifest(tmp_path / "jobs.csv", [["a.ply", "", "", "64x48", ""]])
    command = ([support.program("ORVEX_BATCH")] if entry == "script"
               else ["/usr/bin/python3", "-m", "orvex.batch"])
    run = subprocess.run(command + [str(tmp_path / "jobs.csv"), "-o", str(tmp_path / "out"),
                                    "--workers", "1"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    check_complete(str(tmp_path / "out" / "a" / "0.png"), (64, 48))


def test_workers_share_the_cpus():
    from orvex import batch
    cpus = len(os.sched_getaffinity(0))
    saved = {k: os.environ.pop(k, None) for k in ("ORVEX_NUM_THREADS", "LP_NUM_THREADS")}
    try:
        for workers in (1, 2, cpus, 4 * cpus):
            env = batch.worker_environment(workers)
            assert env["ORVEX_NUM_THREADS"] == env["LP_NUM_THREADS"] == str(max(1, cpus // workers))
        os.environ["ORVEX_NUM_THREADS"] = "3"
        assert batch.worker_environment(2)["ORVEX_NUM_THREADS"] == "3"
    finally:
        for k, v in saved.items():
            os.environ.pop(k, None)
            if v is not None:
                os.environ[k] = v
    assert [batch.default_workers(j) for j in (1, 2, 10 * cpus)] == [1, min(2, cpus), cpus]
