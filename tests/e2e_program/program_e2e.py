#!/usr/bin/env python3
"""The installed program end to end, under Xvfb with openbox.

Installs the build into its install folder, feeds pedal reports through a named
pipe that the real companion library reads, and checks the keys a recording X
client receives. Then a second start hands over to the running copy, although
the first started without XDG_RUNTIME_DIR and the second with a private one of
its own, and the exit question ends the program. Screenshots go to --shots.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import (Recorder, check, finish, log, parse_args, presses, screenshot, visible_windows,  # noqa: E402
                            wait_for, xdo)
import korvalinth_e2e as e2e  # noqa: E402


def main():
    args = parse_args()
    install = args.install_dir
    program = e2e.install()
    if not program:
        return finish()
    check(os.path.isfile(os.path.join(install, "Korvalinth.mdb")), "the install step created the settings database")

    work = e2e.work_dir("e2e-work")
    fifo = os.path.join(work, "pedal0")
    os.mkfifo(fifo)
    # The first start has no runtime folder; its temporary folder is the test's own.
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = dict(os.environ, OSTRIVAN_DEVICES=fifo, TMPDIR=tmp)
    env.pop("XDG_RUNTIME_DIR", None)

    first = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        check(wait_for(lambda: visible_windows("^Korvalinth$"), 15), "the start-up window is shown")
        time.sleep(0.5)
        screenshot("startup-window")
        # The hand-over of a new installation: the start-up window goes and the
        # main window's first activation greets the user once.
        welcome = wait_for(lambda: visible_windows("^Korvalinth - Welcome$"), 15)
        check(bool(welcome), "hand-over: the first run's welcome box")
        if welcome:
            screenshot("welcome")
            xdo("windowactivate", "--sync", welcome[0])
            xdo("key", "Return")
        main_win = wait_for(lambda: visible_windows("^Korvalinth$"), 10)
        check(bool(main_win), "after the welcome the main window is shown")
        check(not os.path.exists(os.path.join(install, "FirstTimeRun.txt")), "the first-run marker is deleted")
        time.sleep(0.5)
        screenshot("main-window-first-run")

        writer = os.open(fifo, os.O_WRONLY)  # the library holds the reading end by now
        rec = Recorder(args.recorder)

        def pedal(bits):
            os.write(writer, bytes([0, bits]))

        # Memory 1 of a fresh installation is "Sony-1".
        pedal(2)
        got = rec.wait_lines(2)
        check(presses(got)[:1] == [("F10", 0)], "center pressed sends {F10}: %s" % got)
        rec.clear()
        pedal(0)
        got = rec.wait_lines(2)
        check(presses(got)[:1] == [("F11", 0)], "release sends {F11}: %s" % got)
        rec.clear()

        pedal(1)  # held until it has repeated five times
        wait_for(lambda: sum(1 for k in presses(rec.read_lines()) if k == ("Right", 0x4)) >= 5, 5)
        pedal(0)
        got = rec.settle()
        p = presses(got)
        rights = [k for k in p if k == ("Right", 0x4)]
        check(len(rights) >= 5, "holding left repeats Ctrl+Right (%d times)" % len(rights))
        check(p and p[-1] == ("F11", 0), "its release sends {F11} with no modifier held: %s" % p[-3:])
        ctrl = [line for line in got if "Control" in line]
        check(bool(ctrl) and ctrl[-1].startswith("release"), "Ctrl is up after the repeat")
        rec.stop()

        # A second start hands over to the running copy and ends: from the task bar
        # the main window comes back.
        if main_win:
            xdo("windowminimize", "--sync", main_win[0])
        check(wait_for(lambda: not visible_windows("^Korvalinth$"), 5), "the main window is minimized")
        # The second start's environment differs: a private runtime folder of its own.
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.chmod(runtime, 0o700)
        env2 = dict(env, XDG_RUNTIME_DIR=runtime)
        second = e2e.Program(program, env2)
        status = second.wait(30)
        check(status == 0, "a second start with another runtime folder hands over and ends (status %s)" % status)
        shown = wait_for(lambda: visible_windows("^Korvalinth$"), 7)
        check(bool(shown), "the running copy restores its main window within the pop-up check")
        mains = [w for w in e2e.all_windows("^Korvalinth$") if e2e.window_role(w) == "frmMain"]
        check(len(mains) == 1 and mains[0] in e2e.all_windows("^Korvalinth$", first.pid),
              "one main window, the first copy's: %s" % mains)
        second.stop()
        check(wait_for(lambda: not os.path.exists(os.path.join(install, "KorvalinthPopUp.txt")), 3),
              "the pop-up request marker is deleted")

        if shown:
            pedal(2)
            time.sleep(0.4)
            screenshot("main-window-center-held")
            pedal(0)
            time.sleep(0.3)
            screenshot("main-window")
            # The window manager's close, as the close box sends it.
            subprocess.run(["wmctrl", "-i", "-c", hex(int(shown[0]))])
            box = wait_for(lambda: visible_windows("^Korvalinth - Exit$"), 5)
            check(bool(box), "closing the main window asks the exit question")
            if box:
                screenshot("exit-question")
                xdo("windowactivate", "--sync", box[0])
                xdo("key", "Return")
        try:
            status = first.wait(10)
            check(status == 0, "Yes ends the program (status %d)" % status)
        except subprocess.TimeoutExpired:
            check(False, "Yes ends the program")
        os.close(writer)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
        out = first.stdout.read() if first.stdout else ""
        if out.strip():
            log("program output:\n" + out)

    return finish()


if __name__ == "__main__":
    sys.exit(main())
