#!/usr/bin/env python3
"""The installed program with its own files replaced by named pipes that nobody
writes to or reads from, under Xvfb with openbox: Korvalinth.conf, the pop-up
request KorvalinthPopUp.txt and the import's UpgradeFinished.txt each count as
missing, so the program starts, hands a second start over and imports as it
would without them. Markup and a picture (a named pipe as well) in the settings
database's Revision are shown as their text and change nothing in the start.
"""
import os
import shutil
import stat
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import check, finish, log, parse_args, screenshot, wait_for  # noqa: E402
import korvalinth_e2e as e2e  # noqa: E402


def is_pipe(path):
    try:
        return stat.S_ISFIFO(os.lstat(path).st_mode)
    except OSError:
        return False


def handed_over(p):
    """The main window, once the start-up window has handed over to it (on the task bar)."""
    main = p.window("frmMain", 20)
    if main and wait_for(lambda: e2e.is_iconic(main) or e2e.is_normal_and_mapped(main), 10):
        return main
    return None


def main():
    args = parse_args()
    program = e2e.install()
    if not program:
        return finish()
    work = e2e.work_dir("e2e-files")
    # No welcome: the start goes to the task bar.
    os.remove(e2e.in_install("FirstTimeRun.txt"))
    env = dict(os.environ, OSTRIVAN_DEVICES=os.path.join(work, "no-pedal"))

    picture = os.path.join(work, "picture")
    os.mkfifo(picture)
    revision = '<b><u>RICH</u></b><br><img src="%s">' % picture
    e2e.sqlite("UPDATE RevisionInfo SET Revision = '%s'" % revision.replace("'", "''"))
    conf = e2e.in_install("Korvalinth.conf")
    os.remove(conf)
    os.mkfifo(conf)
    popup = e2e.in_install("KorvalinthPopUp.txt")
    os.mkfifo(popup)

    # Every copy started, so that one stuck on a pipe is ended too.
    started = []

    def start():
        started.append(e2e.Program(program, env))
        return started[-1]

    log("--- markup in Revision, Korvalinth.conf a named pipe")
    first = start()
    try:
        splash = first.window("frmInitSplash", 20)
        check(bool(splash) and wait_for(lambda: e2e.is_normal_and_mapped(splash), 10),
              "the start-up window is shown with markup and a picture in Revision")
        if splash:
            screenshot("revision-as-text")
        main_win = handed_over(first)
        check(bool(main_win), "the start-up window hands over to the main window")

        log("--- a second start while KorvalinthPopUp.txt is a named pipe")
        second = start()
        box = e2e.wait_for_box("Korvalinth - Is Already Running", 20)
        check(bool(box), "the second start cannot leave its request and says the program is running")
        if box:
            screenshot("already-running")
            e2e.activate(box)
            e2e.run("xdotool", "key", "Return")
        check(second.wait(10) == 0, "the second start then ends")
        check(is_pipe(popup), "the pipe is left where it was")
        # Two checks of the running copy: a pipe is no request, and nothing waits on it.
        time.sleep(11)
        check(first.p.poll() is None and main_win and e2e.is_iconic(main_win),
              "the running copy goes on, its main window still on the task bar (%s)"
              % (e2e.describe(main_win) if main_win else "none"))

        os.remove(popup)
        second = start()
        check(second.wait(20) == 0, "without the pipe a second start hands over and ends")
        check(wait_for(lambda: not os.path.exists(popup), 8), "and the running copy takes its request")
    finally:
        for p in started:
            p.stop()

    log("--- an import while UpgradeFinished.txt is a named pipe")
    place = e2e.in_install("PlaceOldDatabaseHere")
    os.makedirs(place, exist_ok=True)
    old_db = os.path.join(place, "Korvalinth.mdb")
    shutil.copyfile(e2e.in_install("Korvalinth.mdb"), old_db)
    e2e.set_stored("Memory1Name", "Court hearings", old_db)
    marker = os.path.join(place, "UpgradeFinished.txt")
    os.mkfifo(marker)
    third = start()
    try:
        question = e2e.wait_for_box("Korvalinth - Upgrade", 20)
        check(bool(question), "the import question comes")
        if question:
            e2e.activate(question)
            e2e.run("xdotool", "key", "y")
        notice = wait_for(lambda: [w for w in e2e.visible_windows("^Korvalinth - Upgrade$") if w != question], 15)
        check(bool(notice), "Yes is followed by the completion message")
        if notice:
            screenshot("upgrade-complete")
            e2e.activate(notice[0])
            e2e.run("xdotool", "key", "Return")
        check(bool(handed_over(third)), "the program goes on to its main window")
        check(e2e.stored("Memory1Name") == "Court hearings", "memory 1's name is imported")
        check(is_pipe(marker) and os.path.exists(old_db),
              "the marker could not be written: the pipe and the old database stay for the next start")
    finally:
        third.stop()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
