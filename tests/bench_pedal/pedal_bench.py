#!/usr/bin/env python3
"""Pedal-to-key latency and idle processor time of the installed program.

Run by hand under Xvfb with a window manager (the run_pedal_bench target does
that): it installs the build into its install folder, starts the program with
the companion library reading a named pipe, and times each pedal report from
the write into the pipe to the key event a recording X client receives. Then
it reads how much processor time the program takes while the USB poll runs
with no reports coming.

The latency includes the wait for the next 50 ms USB poll, so it spreads over
about one poll interval; presses and releases are written after random extra
waits so that they land on every phase of the poll.
"""
import argparse
import errno
import math
import os
import random
import select
import shutil
import subprocess
import sys
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import inside, log, visible_windows, wait_for  # noqa: E402


class Recorder:
    """The key-recording X client, read without polling delays."""

    def __init__(self, path, lifetime):
        self.p = subprocess.Popen([path, "pedal bench recorder", str(lifetime)],
                                  stdout=subprocess.PIPE)
        self.fd = self.p.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.buf = b""
        if self.next_line(lambda line: line == "READY", 20) is None:
            raise RuntimeError("the recorder never held the focus")

    def _lines(self):
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            yield line.decode(errors="replace").strip()

    def next_line(self, wanted, timeout):
        """Waits for a line that `wanted` accepts; returns the monotonic time it
        was read, or None on timeout. Lines before it are dropped."""
        end = time.monotonic() + timeout
        while True:
            for line in self._lines():
                if wanted(line):
                    return time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                continue
            if not chunk:
                raise RuntimeError("the recorder ended")
            self.buf += chunk

    def drain(self):
        while select.select([self.fd], [], [], 0)[0]:
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                break
            if not chunk:
                break
        self.buf = b""

    def stop(self):
        self.p.terminate()
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def press_of(key):
    return lambda line: line.split()[:2] == ["press", key]


def percentile(sorted_values, q):
    """Nearest rank: the smallest value with at least q of the values at or below it."""
    rank = max(1, math.ceil(q * len(sorted_values)))
    return sorted_values[rank - 1]


def summary(name, seconds):
    if not seconds:
        return "%-8s no samples" % name
    ms = sorted(s * 1000.0 for s in seconds)
    return "%-8s n=%d  median %.1f ms  p99 %.1f ms  min %.1f ms  max %.1f ms  mean %.1f ms" % (
        name, len(ms), percentile(ms, 0.5), percentile(ms, 0.99), ms[0], ms[-1], sum(ms) / len(ms))


def processor_seconds(pid):
    """utime + stime of the whole process (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    # Fields 14 and 15 of the line; the list starts at field 3 (state).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_writer(fifo, timeout):
    """Opens the pipe's writing end once the library holds its reading end."""
    end = time.monotonic() + timeout
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            os.set_blocking(fd, True)
            return fd
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > end:
                raise
            time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="the configured build folder")
    ap.add_argument("--install-dir", required=True, help="its KORVALINTH_INSTALL_DIR")
    ap.add_argument("--recorder", required=True, help="the xkeyrecorder program")
    ap.add_argument("--presses", type=int, default=200)
    ap.add_argument("--gap", type=float, default=0.12,
                    help="least seconds between a release's key and the next press")
    ap.add_argument("--idle-seconds", type=float, default=60.0)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    if not os.environ.get("DISPLAY"):
        log("no DISPLAY: run this under tests/support/run-under-xvfb --wm")
        return 2
    install = args.install_dir
    # The folder is wiped for a fresh installation: never one outside the build.
    if not inside(install, args.build):
        log("the install folder %s is not inside the build folder %s; configure the build with "
            "-DKORVALINTH_INSTALL_DIR=<build>/e2e-root/opt/Norvex/Korvalinth" % (install, args.build))
        return 2
    if args.presses < 1 or args.idle_seconds <= 0 or args.gap < 0:
        log("--presses, --idle-seconds and --gap must be positive")
        return 2

    shutil.rmtree(install, ignore_errors=True)
    r = subprocess.run(["cmake", "--install", args.build], capture_output=True, text=True)
    if r.returncode != 0:
        log("cmake --install failed:\n" + r.stdout + r.stderr)
        return 1
    # No welcome box: the start goes straight to the task bar.
    marker = os.path.join(install, "FirstTimeRun.txt")
    if os.path.exists(marker):
        os.remove(marker)

    work = os.path.join(args.build, "pedal-bench-work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fifo = os.path.join(work, "pedal0")
    os.mkfifo(fifo)
    env = dict(os.environ, OSTRIVAN_DEVICES=fifo)
    program_log = open(os.path.join(work, "korvalinth.log"), "w")

    program = subprocess.Popen([os.path.join(install, "korvalinth")], env=env,
                               stdout=program_log, stderr=subprocess.STDOUT)
    writer = None
    rec = None
    rng = random.Random(args.seed)
    press, release = [], []
    missed = 0
    try:
        if not wait_for(lambda: visible_windows("^Korvalinth$"), 15):
            log("the start-up window never came")
            return 1
        # The main window's activation opens the pedal, which opens the pipe.
        # One writer for the whole run: a pipe whose writers are all gone is an unplugged pedal.
        writer = open_writer(fifo, 15)
        # The hand-over: the start-up window has gone and the main window is minimized.
        if not wait_for(lambda: not visible_windows("^Korvalinth$"), 15):
            log("no hand-over to a minimized main window")
            return 1
        time.sleep(0.5)
        if visible_windows("^Korvalinth"):
            log("a window of the program is still shown: %s" % visible_windows("^Korvalinth"))
            return 1
        rec = Recorder(args.recorder, 600)

        log("latency: %d presses of the center pedal ({F10} pressed, {F11} released)" % args.presses)
        for i in range(args.presses):
            rec.drain()
            t0 = time.monotonic()
            os.write(writer, bytes([0, 2]))
            t1 = rec.next_line(press_of("F10"), 2)
            if t1 is None:
                missed += 1
            else:
                press.append(t1 - t0)
            # A short hold, ending at a random phase of the poll as well.
            time.sleep(0.03 + rng.uniform(0, 0.05))
            t0 = time.monotonic()
            os.write(writer, bytes([0, 0]))
            t1 = rec.next_line(press_of("F11"), 2)
            if t1 is None:
                missed += 1
            else:
                release.append(t1 - t0)
            # Well past the debounce, at a random phase of the poll.
            time.sleep(args.gap + rng.uniform(0, 0.05))
        rec.stop()
        rec = None

        if program.poll() is not None:
            log("the program ended during the latency run (status %d)" % program.returncode)
            return 1
        log("idle: %.0f s with the USB poll running and no reports" % args.idle_seconds)
        c0, t0 = processor_seconds(program.pid), time.monotonic()
        time.sleep(args.idle_seconds)
        c1, t1 = processor_seconds(program.pid), time.monotonic()
        idle_cpu = c1 - c0
        wall = t1 - t0
    finally:
        if rec:
            rec.stop()
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if writer is not None:
            os.close(writer)
        program_log.close()

    per_minute = idle_cpu * 60.0 / wall
    log("")
    log("=== pedal-to-key latency (pipe write -> key press in the recording client) ===")
    log(summary("press", press))
    log(summary("release", release))
    log("missed   %d of %d key events (none within 2 s)" % (missed, 2 * args.presses))
    log("=== idle processor time ===")
    log("%.3f processor s in %.1f s = %.3f s per 60 s = %.2f %% of one core" % (
        idle_cpu, wall, per_minute, 100.0 * idle_cpu / wall))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
