#!/usr/bin/env python3
"""Runs of quotrun as a script or a test bench makes them: bounded runs, quiet output and the
report that every end writes, parsed as JSON. Usage: bounded_runs_test.py QUOTRUN [unittest args]"""

import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

QUOTRUN = None
# The longest any run of a test may take before it counts as hung.
WAIT_LIMIT = 20


def environment():
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TZ": "UTC"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def start(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL):
    """quotrun in a session of its own, so that it has no terminal at all."""
    return subprocess.Popen([QUOTRUN] + arguments, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, env=environment(), start_new_session=True)


def wait_for_text(path, text):
    """Waits until the file holds the text: the program is past its start-up."""
    deadline = time.monotonic() + WAIT_LIMIT
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            if text in f.read():
                return
        time.sleep(0.01)
    raise AssertionError(f"{path} never showed {text!r}")


def read_report(path):
    with open(path, encoding="ascii") as f:
        text = f.read()
    assert text.endswith("\n") and text.count("\n") == 1, f"not one line: {text!r}"
    return json.loads(text)


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.report = os.path.join(self.folder.name, "report.json")
        self.output = os.path.join(self.folder.name, "out")

    def tearDown(self):
        self.folder.cleanup()

    def run_to_end(self, arguments, stdin_bytes=None, stdin_path="/dev/null", send=None):
        """Runs quotrun with the report to a file; `send` is a signal sent once it runs."""
        with open(self.output, "wb") as out:
            if stdin_bytes is not None:
                process = start(arguments + ["--report=" + self.report], subprocess.PIPE, out)
                try:
                    process.stdin.write(stdin_bytes)
                    process.stdin.close()
                except BrokenPipeError:  # a run that has ended without reading it all
                    pass
                process.stdin = None
            else:
                stdin = os.open(stdin_path, os.O_RDONLY)  # a folder too, whose read fails
                try:
                    process = start(arguments + ["--report=" + self.report], stdin, out)
                finally:
                    os.close(stdin)
            if send is not None:
                wait_for_text(self.output, b"QUOTRUN.EXE")
                process.send_signal(send)
            _, errors = process.communicate(timeout=WAIT_LIMIT)
        return process.returncode, errors.decode()

    def test_every_end_is_reported(self):
        cases = [
            # name, arguments, input bytes (None: the input file), input file, signal, status,
            # result
            ("bound reached", ["--duration=0.2"], None, "/dev/null", None, 0, "correct"),
            ("wrong product", ["--flawed-divider"], None, "/dev/null", None, 1, "wrong"),
            ("ESC", [], b"\x00\x00\x1b", "", None, 0, "cancelled"),
            ("end of input", [], b"\x00" * 99, "", None, 0, "end-of-input"),
            ("unreadable input", [], None, "/", None, 2, "error"),
            ("break", ["--duration=60"], None, "/dev/null", signal.SIGQUIT, 0, "break"),
            ("interrupt", ["--duration=60"], None, "/dev/null", signal.SIGINT,
             -signal.SIGINT, "signal"),
            ("termination", ["--duration=60"], None, "/dev/null", signal.SIGTERM,
             -signal.SIGTERM, "signal"),
            ("hang-up", ["--duration=60"], None, "/dev/null", signal.SIGHUP, -signal.SIGHUP,
             "signal"),
        ]
        for name, arguments, stdin_bytes, stdin_path, send, status, result in cases:
            with self.subTest(name):
                if os.path.exists(self.report):
                    os.unlink(self.report)
                code, errors = self.run_to_end(arguments, stdin_bytes, stdin_path, send)
                self.assertEqual(code, status, errors)
                r = read_report(self.report)
                self.assertEqual(r["result"], result)
                self.assertEqual(r["arithmetic"], "flawed" if "--flawed-divider" in arguments
                                 else "x87")
                self.assertEqual(len(r["processors"]), 1)
                self.assertIsNone(r["processors"][0]["cpu"])
                self.assertEqual(r["processors"][0]["passes"], r["passes"])
                self.assertGreater(r["seconds"], 0)
                self.assertAlmostEqual(r["passes_per_second"], r["passes"] / r["seconds"],
                                       delta=r["passes_per_second"] * 1e-6)
                self.assertEqual("wrong" in r, result == "wrong")
                self.assertEqual("error" in r, result == "error")
                self.assertEqual("signal" in r, result == "signal")
                if stdin_bytes is not None and result == "end-of-input":
                    self.assertEqual(r["passes"], len(stdin_bytes) + 1)
                if result == "cancelled":
                    self.assertEqual(r["passes"], 3)
                if result == "wrong":
                    self.assertEqual(r["wrong"], {
                        "cpu": None, "pass": 1, "dividend": 4195835, "divisor": 3145727,
                        "product": 4195579,
                        # 1.3337390689020375894..., the flawed divider's quotient
                        "quotient": "3fffaab7f6392a768638"})
                if result == "error":
                    self.assertEqual(r["error"], {"code": 57, "message": "Device I/O error"})
                if result == "signal":
                    self.assertEqual(r["signal"], signal.Signals(send).name)

    def test_a_shell_sees_an_interrupted_run_end_by_sigint(self):
        """bash -c, which runs quotrun in its foreground, reports status 130 and runs no more."""
        script = '"$Q" --duration=60 < /dev/null > "$OUT"; echo "status $?"; exit 7'
        env = dict(environment(), Q=QUOTRUN, OUT=self.output)
        with open(self.output, "wb"):
            pass
        shell = subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE, env=env,
                                 start_new_session=True)
        wait_for_text(self.output, b"QUOTRUN.EXE")
        with open(f"/proc/{shell.pid}/task/{shell.pid}/children") as f:
            children = [int(pid) for pid in f.read().split()]
        self.assertEqual(len(children), 1)
        os.kill(children[0], signal.SIGINT)
        out, _ = shell.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(out, b"status 130\n")
        self.assertEqual(shell.returncode, 7)
        with open(self.output, "rb") as f:
            self.assertTrue(f.read().endswith(b"*Break*"))

    def test_a_reader_that_has_gone(self):
        """A closed pipe on standard output: death by SIGPIPE, or where SIGPIPE was ignored at
        the start, the end of a filter, status 2."""
        for ignored, status, result in [(False, -signal.SIGPIPE, "signal"), (True, 2, "error")]:
            with self.subTest(ignored=ignored):
                process = subprocess.Popen(
                    [QUOTRUN, "--duration=60", "--report=" + self.report],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env=environment(), start_new_session=True,
                    preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                    if ignored else None)
                process.stdout.read(100)
                process.stdout.close()
                errors = process.stderr.read()
                process.wait(timeout=WAIT_LIMIT)
                self.assertEqual(process.returncode, status, errors)
                r = read_report(self.report)
                self.assertEqual(r["result"], result)
                if ignored:
                    self.assertEqual(r["error"], {"code": 0,
                                                  "message": "standard output: Broken pipe"})
                else:
                    self.assertEqual(r["signal"], "SIGPIPE")

    def test_the_report_can_go_to_standard_error(self):
        process = start(["--flawed-divider", "--report=-"])
        _, errors = process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(json.loads(errors)["result"], "wrong")

    def test_a_reader_never_sees_half_a_report(self):
        """A reader that polls the file while runs replace it finds no file or a whole one."""
        done = threading.Event()
        seen = {"whole": 0, "faults": []}

        def poll():
            while not done.is_set():
                try:
                    with open(self.report, encoding="ascii") as f:
                        text = f.read()
                except FileNotFoundError:
                    continue
                try:
                    assert text.endswith("\n")
                    json.loads(text)
                    seen["whole"] += 1
                except (AssertionError, ValueError):
                    seen["faults"].append(text)

        reader = threading.Thread(target=poll)
        reader.start()
        try:
            for _ in range(30):
                code, errors = self.run_to_end(["--duration=0.001"])
                self.assertEqual(code, 0, errors)
        finally:
            done.set()
            reader.join()
        self.assertEqual(seen["faults"], [])
        self.assertGreater(seen["whole"], 0)
        # No temporary file is left beside it.
        self.assertEqual(sorted(os.listdir(self.folder.name)), ["out", "report.json"])

    def test_quiet_output_of_a_bounded_run_is_the_final_panel(self):
        code, errors = self.run_to_end(["--duration=0.3", "--quiet"])
        self.assertEqual(code, 0, errors)
        passes = read_report(self.report)["passes"]
        with open(self.output, "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(len(lines), 7, lines)  # six lines, each ended
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[0], b"QUOTRUN.EXE   Pentium Division Bug Test")
        self.assertEqual(lines[5], b"Iteration  " + f"{passes:>23,}".encode() + b" ")

    def test_a_plain_redirected_run_has_every_panel(self):
        """Without --quiet nothing changes: the opening panel, then one every 25,000 passes."""
        code, errors = self.run_to_end([], b"\x00" * 74999)
        self.assertEqual(code, 0, errors)
        with open(self.output, "rb") as f:
            self.assertEqual(f.read().count(b"QUOTRUN.EXE"), 1 + 3)

    def test_a_time_bound_ends_within_a_frame_of_it(self):
        code, errors = self.run_to_end(["--duration=1"])
        self.assertEqual(code, 0, errors)
        seconds = read_report(self.report)["seconds"]
        self.assertGreaterEqual(seconds, 1.0)
        self.assertLess(seconds, 1.25)

    def test_a_bounded_run_does_not_read_its_input_as_keys(self):
        """An input of ESC bytes, or one at its end, does not end a bounded run."""
        for name, stdin_bytes in [("ESC", b"\x1b"), ("end of input", b"")]:
            with self.subTest(name):
                code, errors = self.run_to_end(["--duration=0.2"], stdin_bytes)
                self.assertEqual(code, 0, errors)
                self.assertEqual(read_report(self.report)["result"], "correct")


    def test_a_pass_bound_is_exact(self):
        code, errors = self.run_to_end(["--passes=1000000"])
        self.assertEqual(code, 0, errors)
        r = read_report(self.report)
        self.assertEqual((r["result"], r["passes"]), ("correct", 1000000))
        with open(self.output, "rb") as f:
            out = f.read()
        # The opening panel, the 40 refresh panels, and the final panel at the same count.
        self.assertEqual(out.count(b"QUOTRUN.EXE"), 1 + 40 + 1)
        self.assertTrue(out.endswith(b"Iteration                1,000,000 \r\n"), out[-80:])

    def test_a_pass_bound_with_a_suffix(self):
        for value, passes in [("2k", 2000), ("1M", 1000000), ("25001", 25001)]:
            with self.subTest(value):
                code, errors = self.run_to_end(["--passes=" + value, "--quiet"])
                self.assertEqual(code, 0, errors)
                self.assertEqual(read_report(self.report)["passes"], passes)

    @unittest.skipUnless(shutil.which("gdb"), "no gdb")
    def test_the_loop_has_made_exactly_the_passes_asked_for(self):
        """The debugger reads the test's own record as the program exits."""
        result = subprocess.run(
            ["gdb", "-q", "-batch", "-ex", "break _exit",
             "-ex", "run --passes=1000000 < /dev/null > /dev/null",
             "-ex", "frame function main", "-ex", "print state.iterationCount", QUOTRUN],
            capture_output=True, text=True, timeout=120, env=environment())
        self.assertRegex(result.stdout, r"\$1 = 1000000\n", result.stdout + result.stderr)


def usable_cpus():
    return sorted(os.sched_getaffinity(0))


def task_cpus(pid):
    """Each thread of the process: its name, the CPUs it may run on, the CPU it last ran on."""
    tasks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                status = f.read()
        except FileNotFoundError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        allowed = re.search(r"^Cpus_allowed_list:\s*(\S+)", status, re.M).group(1)
        # Field 39 of stat, the processor; the fields after the name start at field 3.
        tasks[int(tid)] = (allowed, int(fields[39 - 3]))
    return tasks


@unittest.skipUnless(len(usable_cpus()) >= 2, "fewer than two CPUs to run on")
class CpusTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.report = os.path.join(self.folder.name, "report.json")
        self.cpus = usable_cpus()[:2]

    def tearDown(self):
        self.folder.cleanup()

    def test_each_cpu_runs_a_pinned_loop_of_its_own(self):
        listed = ",".join(map(str, self.cpus))
        process = start([f"--cpus={listed}", "--duration=60", "--quiet",
                         "--report=" + self.report])
        try:
            # Each listed CPU has one thread pinned to it alone, and runs there.
            deadline = time.monotonic() + WAIT_LIMIT
            while True:
                pinned = sorted((allowed, cpu) for allowed, cpu in task_cpus(process.pid).values()
                                if allowed in map(str, self.cpus))
                if len(pinned) == 2 or time.monotonic() > deadline:
                    break
                time.sleep(0.01)
            self.assertEqual(pinned, [(str(c), c) for c in self.cpus])
            time.sleep(0.3)
        finally:
            process.send_signal(signal.SIGTERM)
            process.communicate(timeout=WAIT_LIMIT)
        r = read_report(self.report)
        self.assertEqual(r["result"], "signal")
        self.assertEqual([p["cpu"] for p in r["processors"]], self.cpus)
        for p in r["processors"]:
            self.assertGreater(p["passes"], 25000, r)
        self.assertEqual(r["passes"], sum(p["passes"] for p in r["processors"]))

    def test_a_bound_of_passes_is_each_loops(self):
        listed = ",".join(map(str, self.cpus))
        process = start([f"--cpus={listed}", "--passes=100k", "--report=" + self.report],
                        stdout=subprocess.PIPE)
        out, errors = process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 0, errors)
        r = read_report(self.report)
        self.assertEqual([p["passes"] for p in r["processors"]], [100000, 100000])
        self.assertTrue(out.endswith(b"Iteration                  200,000 \r\n"), out[-80:])

    def test_the_keys_act_on_every_loop(self):
        """On a terminal, the pause holds every loop (none uses the processor), a key lets them
        all go on, and ESC ends them all with the cancel screen."""
        listed = ",".join(map(str, self.cpus))
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(QUOTRUN, [QUOTRUN, f"--cpus={listed}", "--report=" + self.report],
                      dict(environment(), TERM="xterm"))

        def read_for(seconds):
            """What the program wrote, read for that long, so that it never waits on us."""
            end = time.monotonic() + seconds
            while (left := end - time.monotonic()) > 0:
                if select.select([terminal], [], [], left)[0]:
                    try:
                        os.read(terminal, 1 << 16)
                    except OSError:
                        return

        def ticks():
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # user and system time

        try:
            read_for(0.5)
            os.write(terminal, b"\x1d")  # the pause key
            read_for(0.3)
            before = ticks()
            read_for(1.0)
            self.assertLessEqual(ticks() - before, 2, "a paused loop used the processor")
            os.write(terminal, b"x")  # ends the pause
            read_for(0.3)
            before = ticks()
            read_for(0.5)
            self.assertGreater(ticks() - before, 10, "the loops did not go on")
            os.write(terminal, b"\x1b")
            read_for(0.3)
        finally:
            deadline = time.monotonic() + WAIT_LIMIT
            while (ended := os.waitpid(pid, os.WNOHANG))[0] == 0:
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                read_for(0.05)
            status = ended[1]
            os.close(terminal)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        r = read_report(self.report)
        self.assertEqual(r["result"], "cancelled")
        self.assertEqual([p["cpu"] for p in r["processors"]], self.cpus)

    def test_the_affinity_mask_bounds_the_cpus(self):
        """Under taskset's mask, 'all' is the mask's CPUs, and a CPU outside it is refused."""
        first, second = self.cpus

        def masked(arguments):
            return subprocess.run([QUOTRUN] + arguments, stdin=subprocess.DEVNULL,
                                  capture_output=True, env=environment(), timeout=WAIT_LIMIT,
                                  preexec_fn=lambda: os.sched_setaffinity(0, {first}))

        refused = masked([f"--cpus={second}", "--passes=1"])
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(refused.stdout, b"")
        self.assertEqual(refused.stderr.decode(),
                         f"quotrun: CPU {second} is not in the process's affinity mask "
                         "(taskset, cgroups)\nTry 'quotrun --help' for more information.\n")
        taken = masked(["--cpus=all", "--passes=1k", "--report=" + self.report])
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.assertEqual([p["cpu"] for p in read_report(self.report)["processors"]], [first])

    def test_a_wrong_product_names_its_cpu(self):
        listed = ",".join(map(str, self.cpus))
        process = start(["--flawed-divider", f"--cpus={listed}", "--report=" + self.report],
                        stdout=subprocess.PIPE)
        out, errors = process.communicate(timeout=WAIT_LIMIT)
        self.assertEqual(process.returncode, 1, errors)
        lines = out.split(b"\r\n")
        self.assertEqual(lines[-5], b"Failure after                       1 iterations!")
        cpu = int(re.fullmatch(rb"Wrong product on CPU (\d+)", lines[-2]).group(1))
        self.assertIn(cpu, self.cpus)
        r = read_report(self.report)
        self.assertEqual((r["result"], r["wrong"]["cpu"], r["wrong"]["pass"]), ("wrong", cpu, 1))


if __name__ == "__main__":
    QUOTRUN = sys.argv.pop(1)
    unittest.main()
