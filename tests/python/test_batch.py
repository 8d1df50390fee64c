"""orvex-batch on a Dask LocalCluster of two worker processes: every output
of a manifest with a broken mesh among its rows, the failure on record, a
rerun that does nothing, a rerun after a row changed, names, the lock, and
a worker killed, a run stopped or without workers in the middle of a run."""
import csv
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

import orvex
import support

BROKEN = os.path.join(support.SOURCE_DIR, "tests", "corpus", "ply-huge-count.ply")


HEADER = ["mesh", "views", "keys", "size", "outputs"]
# What the batch keeps beside the drawings: the lock and each row's record.
BOOKKEEPING = {".orvex-batch.lock", ".orvex-batch.json", "results.csv"}


def run_batch(manifest, out, *args, env=None):
    return subprocess.run([support.program("ORVEX_BATCH"), str(manifest), "-o", str(out), *args],
                          capture_output=True, text=True, timeout=600, env=env)


def messages(err):
    """The batch's lines on standard error, without its progress bar's."""
    return [line for line in err.replace("\r", "\n").splitlines()
            if line.strip() and not re.search(r"\d+/\d+ \[", line)]


def results(out):
    with open(os.path.join(out, "results.csv"), newline="") as f:
        return list(csv.DictReader(f))


def write_manifest(path, rows, header=HEADER):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(header)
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
    return {os.path.join(d, f) for d, _, names in os.walk(out) for f in names
            if f not in BOOKKEEPING}


def stamps(paths):
    return {p: (os.stat(p).st_ino, os.stat(p).st_mtime_ns) for p in paths}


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
    assert again.stderr.rstrip().endswith("orvex-batch: 0 done, 19 skipped, 1 failed")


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
    from orvex.batch import remove_leftover_temps
    # The batch's temporary of 0.png, the file writer's temporary of that,
    # and names that are not temporaries of views 0 and 1 in png and svg.
    left = [".0.png.tmp-9439-93911166.png", "..0.png.tmp-9439-93911166.png.tmp-7hUd3p",
            ".1.svg.tmp-12-abcdef01.svg"]
    kept = ["0.png", ".0.pngx.tmp-1-2.png", "..2.png.tmp-1-2.png.tmp-x", ".1.pdf.tmp-1-2.pdf",
            "notes.txt"]
    for name in left + kept:
        open(tmp_path / name, "w").close()
    remove_leftover_temps(str(tmp_path), 2, ["png", "svg"])
    assert sorted(os.listdir(tmp_path)) == sorted(kept)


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
    rows, failures = read_manifest(str(manifest), str(tmp_path / "out"))
    assert [r.row for r in rows] == [5, 6]
    assert [f[0] for f in failures] == [2, 3, 4]
    assert "at least 1" in failures[0][2] and "WxH" in failures[1][2]
    assert "png, svg, pdf" in failures[2][2]
    assert rows[0].mesh == str(tmp_path / "a.ply")
    # sub/a.ply has the base name of row 5: the row number tells them apart.
    assert [r.name for r in rows] == ["a", "a-6"]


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


def two_meshes(tmp_path):
    support.write_ply(tmp_path / "a.ply", *support.sphere(10, 20))
    support.write_ply(tmp_path / "b.ply", *support.torus(1.0, 0.4, 24, 12))


def direct_png(tmp_path, mesh_path, keys, k, count, size):
    mesh = orvex.read(mesh_path)
    opts = orvex.DrawOptions()
    opts.apply_keys(keys, mesh)
    path = tmp_path / "direct.png"
    orvex.render_to_file(mesh, path=str(path), options=opts,
                         view=orvex.orbit(mesh, count, 0.0, opts)[k], size=size)
    return support.read_png(path)


@pytest.mark.parametrize("change", ["keys", "size", "views", "mesh"])
def test_a_row_whose_parameters_changed_is_redrawn(tmp_path, change):
    two_meshes(tmp_path)
    rows = [["a.ply", "2", "", "80x60", "png;svg"], ["b.ply", "2", "", "80x60", "png"]]
    manifest = tmp_path / "jobs.csv"
    write_manifest(manifest, rows)
    out = tmp_path / "out"
    first = run_batch(manifest, out, "--workers", "2")
    assert first.returncode == 0, first.stderr
    timings = {r["name"]: r["seconds"] for r in results(out)}
    b_files = stamps(files_under(str(out / "b")))
    if change == "keys":
        rows[0][2] = "c"
    elif change == "size":
        rows[0][3] = "96x64"
    elif change == "views":
        rows[0][1] = "3"
    else:  # the same name, other content
        support.write_ply(tmp_path / "a.ply", *support.sphere(14, 24))
    write_manifest(manifest, rows)
    again = run_batch(manifest, out, "--workers", "2")
    assert again.returncode == 0, again.stderr
    assert again.stderr.rstrip().endswith("orvex-batch: 1 done, 1 skipped, 0 failed")
    record = {r["name"]: r for r in results(out)}
    assert record["a"]["status"] == "ok" and record["b"]["status"] == "skipped"
    # The skipped row keeps the timing of the run that drew it.
    assert record["b"]["seconds"] == timings["b"]
    assert stamps(files_under(str(out / "b"))) == b_files
    count = int(rows[0][1])
    size = tuple(int(v) for v in rows[0][3].split("x"))
    assert files_under(str(out / "a")) == {str(out / "a" / ("%d.%s" % (k, ext)))
                                          for k in range(count) for ext in ("png", "svg")}
    for k in range(count):
        np.testing.assert_array_equal(support.read_png(out / "a" / ("%d.png" % k)),
                                      direct_png(tmp_path, tmp_path / "a.ply", rows[0][2], k,
                                                 count, size))

    # --force redraws every file, the unchanged row too.
    before = stamps(files_under(str(out)))
    forced = run_batch(manifest, out, "--workers", "2", "--force")
    assert forced.returncode == 0, forced.stderr
    assert forced.stderr.rstrip().endswith("orvex-batch: 2 done, 0 skipped, 0 failed")
    after = stamps(files_under(str(out)))
    assert after.keys() == before.keys()
    assert all(after[p] != before[p] for p in before)


def test_batch_views_are_those_drawn_directly(tmp_path):
    # An orbit's views at full precision, and a view file's as it reads.
    two_meshes(tmp_path)
    mesh = orvex.read(tmp_path / "b.ply")
    tilted = orvex.orbit(mesh, 7)[3]
    tilted.write(tmp_path / "tilted.xf")
    write_manifest(tmp_path / "jobs.csv", [["b.ply", "7", "S", "120x90", "png"],
                                           ["b.ply", "tilted.xf", "c", "120x90", "png"]],
                   ["mesh", "views", "keys", "size", "outputs"])
    run = run_batch(tmp_path / "jobs.csv", tmp_path / "out", "--workers", "2")
    assert run.returncode == 0, run.stderr
    for k in range(7):
        np.testing.assert_array_equal(support.read_png(tmp_path / "out" / "b" / ("%d.png" % k)),
                                      direct_png(tmp_path, tmp_path / "b.ply", "S", k, 7,
                                                 (120, 90)), err_msg=str(k))
    opts = orvex.DrawOptions()
    opts.apply_keys("c", mesh)
    orvex.render_to_file(mesh, path=str(tmp_path / "direct.png"), options=opts,
                         view=orvex.View.read(tmp_path / "tilted.xf"), size=(120, 90))
    np.testing.assert_array_equal(support.read_png(tmp_path / "out" / "b-3" / "0.png"),
                                  support.read_png(tmp_path / "direct.png"))


def test_names_give_one_mesh_many_rows_and_clashes_are_refused(tmp_path):
    two_meshes(tmp_path)
    (tmp_path / "x").mkdir()
    (tmp_path / "y").mkdir()
    shutil.copy(tmp_path / "a.ply", tmp_path / "x" / "m.ply")
    shutil.copy(tmp_path / "b.ply", tmp_path / "y" / "m.ply")
    header = ["mesh", "name", "views", "keys"]
    rows = [["a.ply", "", "1", ""], ["a.ply", "", "1", "c"], ["a.ply", "plain", "1", "S"],
            ["x/m.ply", "", "1", ""], ["y/m.ply", "", "1", ""], ["a.ply", "a-3", "1", "uh"]]
    write_manifest(tmp_path / "jobs.csv", rows, header)
    out = tmp_path / "out"
    run = run_batch(tmp_path / "jobs.csv", out, "--workers", "2")
    assert run.returncode == 0, run.stderr
    # Row 3's default a-3 is row 7's given name: the default gives way.
    names = {r["row"]: r["name"] for r in results(out)}
    assert names == {"2": "a", "3": "a-3-3", "4": "plain", "5": "m", "6": "m-6", "7": "a-3"}
    images = {n: support.read_png(out / n / "0.png") for n in names.values()}
    # Every row drew its own, x/m.ply being a copy of a.ply.
    np.testing.assert_array_equal(images["m"], images["a"])
    assert len({im.tobytes() for im in images.values()}) == 5

    # Given names that clash refuse the manifest before anything runs.
    rows = [["a.ply", "same", "1", ""], ["b.ply", "other", "1", ""], ["b.ply", "same", "2", ""],
            ["a.ply", "twice", "1", ""], ["a.ply", "twice", "1", ""]]
    write_manifest(tmp_path / "clash.csv", rows, header)
    run = run_batch(tmp_path / "clash.csv", tmp_path / "out2", "--workers", "1")
    assert run.returncode == 2
    assert len(messages(run.stderr)) == 1 and "Traceback" not in run.stderr
    assert "rows 2, 4 are all named same" in run.stderr, run.stderr
    assert "rows 5, 6 are all named twice" in run.stderr, run.stderr
    assert not (tmp_path / "out2").exists()


def test_views_out_of_bounds_are_refused_per_row(tmp_path):
    two_meshes(tmp_path)
    (tmp_path / "junk.xf").write_text("not a view\n")
    rows = [["a.ply", "-1", "", "", ""], ["a.ply", "1000000000", "", "", ""],
            ["a.ply", "10001", "", "", ""], ["a.ply", "junk.xf", "", "", ""],
            ["a.ply", "missing.xf", "", "", ""], ["b.ply", "2", "", "64x48", ""]]
    write_manifest(tmp_path / "jobs.csv", rows)
    out = tmp_path / "out"
    run = run_batch(tmp_path / "jobs.csv", out, "--workers", "1")
    assert run.returncode == 1, run.stderr
    record = {int(r["row"]): r for r in results(out)}
    assert record[7]["status"] == "ok" and record[7]["written"] == "2"
    messages = {row: record[row]["error"] for row in range(2, 7)}
    assert "at least 1" in messages[2]
    assert "at most 10000 views per row" in messages[3] and "at most 10000" in messages[4]
    for row in (5, 6):
        assert "neither an orbit count" in messages[row] and "view file" in messages[row]
    assert files_under(str(out)) == {str(out / "b" / "0.png"), str(out / "b" / "1.png")}
    assert run.stderr.rstrip().endswith("orvex-batch: 1 done, 0 skipped, 5 failed")


def test_one_run_at_a_time_per_outdir(tmp_path):
    two_meshes(tmp_path)
    write_manifest(tmp_path / "jobs.csv", [["a.ply", "1", "", "64x48", ""]])
    out = tmp_path / "out"
    out.mkdir()
    lock = out / ".orvex-batch.lock"
    with open(lock, "w") as held:
        held.write("4242\n")
        held.flush()
        fcntl.flock(held, fcntl.LOCK_EX)
        run = run_batch(tmp_path / "jobs.csv", out, "--workers", "1")
        assert run.returncode == 1
        assert len(messages(run.stderr)) == 1, run.stderr
        assert "in use by another run (pid 4242)" in run.stderr
        assert not (out / "results.csv").exists() and not (out / "a").exists()
    # The lock file of a run that has ended (here: of a killed one) is no lock.
    run = run_batch(tmp_path / "jobs.csv", out, "--workers", "1")
    assert run.returncode == 0, run.stderr
    check_complete(str(out / "a" / "0.png"), (64, 48))


def test_a_read_only_outdir_is_one_line(tmp_path):
    two_meshes(tmp_path)
    write_manifest(tmp_path / "jobs.csv", [["a.ply", "1", "", "64x48", ""]])
    out = tmp_path / "out"
    out.mkdir()
    os.chmod(out, 0o555)
    command = [support.program("ORVEX_BATCH"), str(tmp_path / "jobs.csv"), "-o", str(out)]
    if os.geteuid() == 0:  # root writes anywhere: run as nobody, who can read the rest
        for d in [tmp_path, *tmp_path.parents]:
            os.chmod(d, os.stat(d).st_mode | 0o005)
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    run = subprocess.run(command, capture_output=True, text=True, timeout=600)
    assert run.returncode == 1
    assert len(messages(run.stderr)) == 1 and "cannot write in %s" % out in run.stderr, run.stderr
    assert os.listdir(out) == []


def big_manifest(tmp_path, views=40):
    support.write_ply(tmp_path / "t.ply", *support.torus(1.0, 0.3, 300, 140))
    write_manifest(tmp_path / "jobs.csv", [["t.ply", str(views), "", "400x300", "png;svg"]])


def wait_for(predicate, process):
    deadline = time.monotonic() + 300
    while not predicate():
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.02)


@pytest.mark.parametrize("how", ["SIGINT", "SIGTERM"])
def test_a_stopped_run_says_one_line_and_leaves_no_temporaries(tmp_path, how):
    big_manifest(tmp_path)
    out = tmp_path / "out"
    # Ctrl-C reaches the terminal's whole process group; SIGTERM the batch.
    batch = subprocess.Popen([support.program("ORVEX_BATCH"), str(tmp_path / "jobs.csv"), "-o",
                              str(out), "--workers", "2"], stderr=subprocess.PIPE, text=True,
                             start_new_session=True)
    wait_for(lambda: len(os.listdir(out / "t")) > 4 if (out / "t").is_dir() else False, batch)
    if how == "SIGINT":
        os.killpg(batch.pid, signal.SIGINT)
    else:
        batch.send_signal(signal.SIGTERM)
    _, err = batch.communicate(timeout=300)
    assert batch.returncode == (130 if how == "SIGINT" else 143)
    assert len(messages(err)) == 1 and "Traceback" not in err, err
    assert ("interrupted" if how == "SIGINT" else "terminated") in messages(err)[0]
    left = files_under(str(out))
    assert all(not os.path.basename(p).startswith(".") for p in left), left
    assert len(left) < 80, "the run ended before the signal"
    for path in left:
        check_complete(path, (400, 300))
    rerun = run_batch(tmp_path / "jobs.csv", out, "--workers", "2")
    assert rerun.returncode == 0, rerun.stderr
    assert len(files_under(str(out))) == 80


def test_a_run_without_workers_says_it_waits(tmp_path):
    from dask.distributed import LocalCluster
    big_manifest(tmp_path, views=2)
    cluster = LocalCluster(n_workers=0, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    batch = subprocess.Popen([support.program("ORVEX_BATCH"), str(tmp_path / "jobs.csv"),
                              "-o", str(tmp_path / "out"), "--scheduler",
                              cluster.scheduler_address], stderr=subprocess.PIPE)
    try:
        seen, deadline = b"", time.monotonic() + 300
        while b"waiting for a worker" not in seen:
            ready, _, _ = select.select([batch.stderr], [], [], 1.0)
            assert time.monotonic() < deadline, seen
            if ready:
                data = os.read(batch.stderr.fileno(), 4096)
                assert data, seen
                seen += data
        batch.send_signal(signal.SIGTERM)
        _, err = batch.communicate(timeout=300)
        err = (seen + err).decode()
        assert batch.returncode == 143, err
        said = messages(err)
        assert len(said) == 2, err
        assert said[0].startswith("orvex-batch: waiting for a worker"), err
        assert said[1].startswith("orvex-batch: terminated"), err
    finally:
        if batch.poll() is None:
            batch.kill()
            batch.wait()
        cluster.close()


def test_notes_name_their_view(tmp_path):
    # Stored normals of length 2: the reader mends them and says so.
    path = tmp_path / "long-normals.ply"
    path.write_text("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                    "property float y\nproperty float z\nproperty float nx\nproperty float ny\n"
                    "property float nz\nelement face 1\nproperty list uchar int vertex_indices\n"
                    "end_header\n0 0 0 0 0 2\n1 0 0 0 0 2\n0 1 0 0 0 2\n3 0 1 2\n")
    write_manifest(tmp_path / "jobs.csv", [["long-normals.ply", "2", "", "20000x6", ""]])
    run = run_batch(tmp_path / "jobs.csv", tmp_path / "out", "--workers", "1")
    assert run.returncode == 0, run.stderr
    lines = run.stderr.splitlines()
    assert "orvex-batch: long-normals/0: Normalised 3 stored normals in [%s]" % path in lines, lines
    # The clamp's note is the same for both views: said once, for the first.
    assert [line for line in lines if "20000x6 is beyond" in line][0].startswith(
        "orvex-batch: long-normals/0: "), lines
