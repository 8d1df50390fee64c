"""The module's threads: the one count setting, memory running out inside
parallel work, and processes forked after the threads or a drawing."""
import multiprocessing
import os
import select
import signal
import subprocess
import sys
import textwrap

import pytest

import orvex
import support


def run_python(code, env=None, timeout=120, args=(), cpus=None):
    """Runs code in a fresh interpreter with the module of the build tree,
    args as its sys.argv[1:], on the given CPUs if any; (exit status,
    standard output, standard error)."""
    full = dict(os.environ)
    full.pop("ORVEX_NUM_THREADS", None)
    full.update(env or {})
    confine = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], capture_output=True,
                       text=True, env=full, timeout=timeout, preexec_fn=confine)
    return r.returncode, r.stdout, r.stderr


def test_one_setting_chooses_the_count():
    cpus = len(os.sched_getaffinity(0))
    cases = [({}, cpus), ({"ORVEX_NUM_THREADS": "3"}, 3), ({"ORVEX_NUM_THREADS": "x"}, cpus)]
    for env, expected in cases:
        status, out, err = run_python("import orvex; print(orvex.get_num_threads())", env)
        assert status == 0, err
        assert int(out) == expected, env
    status, out, err = run_python("""
        import orvex
        orvex.set_num_threads(2)
        print(orvex.get_num_threads())
        for bad in (0, -1):
            try:
                orvex.set_num_threads(bad)
            except ValueError:
                print("refused", bad)
        """)
    assert status == 0, err
    assert out.split("\n")[:3] == ["2", "refused 0", "refused -1"]


def test_a_line_pass_that_runs_out_of_memory_raises_memory_error():
    """Far more isophotes than memory can hold, under address-space limits
    that run out at different points of the walks, on two busy CPUs and on
    every one, idle and busy: MemoryError each time, and the next drawing
    works. The first exception a worker thread throws needs thread-local
    storage, and a worker needs its stack: neither may be left to be made
    once memory has run out."""
    code = """
        import re, resource, sys, orvex
        mesh = orvex.read(%r)
        orvex.render(mesh, None, None, (96, 80))
        used = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1))
        resource.setrlimit(resource.RLIMIT_AS,
                           (used * 1024 + int(sys.argv[1]) * (1 << 20), resource.RLIM_INFINITY))
        opts = orvex.DrawOptions()
        opts.draw_isophotes = 1
        # Past the option's limit (100), which only the keys reach.
        opts.apply_keys("+" * (1000000 - opts.num_isophotes))
        try:
            orvex.render(mesh, opts, None, (96, 80))
            print("drawn")
        except MemoryError:
            print("MemoryError")
        print("then", orvex.render(mesh, None, None, (96, 80)).shape)
        """ % support.BUNNY
    every = sorted(os.sched_getaffinity(0))
    # On two CPUs that other programs keep busy, as on a small CI machine,
    # the workers rather than the drawing thread meet the end of memory. On
    # every CPU kept busy, the first drawing's loops run on one thread, so
    # the first parallel loop comes after the limit: its threads must
    # already exist.
    cases = {(len(every[:2]), True): every[:2], (len(every), False): every,
             (len(every), True): every}
    for (_, keep_busy), cpus in cases.items():
        busy = []
        if keep_busy:
            for cpu in cpus:
                busy.append(subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                             preexec_fn=lambda c=cpu: os.sched_setaffinity(0, [c])))
        try:
            for headroom_mb in (384, 512, 768, 1024):
                status, out, err = run_python(code, args=[str(headroom_mb)], cpus=cpus)
                case = "%d CPUs%s, %d MB: " % (len(cpus), " busy" if busy else "", headroom_mb)
                assert status == 0, case + err
                assert out.split("\n")[:2] == ["MemoryError", "then (80, 96, 3)"], case + out + err
        finally:
            for p in busy:
                p.kill()
                p.wait()


# What a forked child is asked to do; each returns a line to report.
def child_reads():
    mesh = orvex.read(support.BUNNY)
    mesh.compute_curvatures()
    return "read %d %.3f" % (len(mesh.faces), float(abs(mesh.k1).mean()))


def child_draws():
    try:
        orvex.render(orvex.read(support.BUNNY), None, None, (64, 48))
        return "drawn"
    except RuntimeError as e:
        return "RuntimeError: %s" % e


@pytest.fixture(scope="module")
def parent_state():
    """This process after a mesh read (the threads started) and drawn (the
    GL context made), as a script's would be before it forks."""
    mesh = orvex.read(support.BUNNY)
    orvex.render(mesh, None, None, (64, 48))
    return child_reads()


def test_os_fork_child_computes_and_refuses_to_draw(parent_state):
    for job in (child_reads, child_draws):
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            try:
                line = job()
            except BaseException as e:  # any failure must reach the parent
                line = "%s: %s" % (type(e).__name__, e)
            os.write(w, line.encode())
            os._exit(0)
        os.close(w)
        # The pipe closes when the child ends; a child that hangs is ended.
        ready, _, _ = select.select([r], [], [], 120)
        if not ready:
            os.kill(pid, signal.SIGKILL)
        line = os.read(r, 4096).decode() if ready else "hung"
        os.close(r)
        os.waitpid(pid, 0)
        if job is child_reads:
            assert line == parent_state
        else:
            assert line.startswith("RuntimeError") and "'spawn'" in line, line


def test_multiprocessing_fork_child_computes_and_refuses_to_draw(parent_state):
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(2) as pool:
        assert pool.apply_async(child_reads).get(timeout=120) == parent_state
        line = pool.apply_async(child_draws).get(timeout=120)
    assert line.startswith("RuntimeError") and "'spawn'" in line, line


def test_a_spawned_child_draws(parent_state):
    ctx = multiprocessing.get_context("spawn")
    with ctx.Pool(1) as pool:
        assert pool.apply_async(child_draws).get(timeout=120) == "drawn"
