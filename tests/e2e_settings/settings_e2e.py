#!/usr/bin/env python3
"""The installed program with the user's settings at stake, under Xvfb with openbox.

1. Another program's database put into PlaceOldDatabaseHere: the import question
   offers no close action, and neither the window manager's close nor Esc takes
   it away; Yes imports nothing and the notice says so; the file is kept.
   The program runs without XDG_RUNTIME_DIR, beside lock files another user made
   where the lock used to live: it starts all the same, and a second start
   still hands over to it.
2. A Toolbox close while another program holds a write lock: the question stays
   until answered, No keeps the Toolbox and the edit, the row is unchanged;
   once the lock is gone the close saves the edit.
3. A start while another program holds the database: the program waits, then
   says that another program is using it, and ends.
4. Another program holds the whole database from just after the start-up's
   reads until the main window's load has waited for it: the whole row is
   unchanged, the pedal type is still "U", the memory menu shows the names, and
   a Toolbox opened and closed stores nothing new.
5. Another program holds the whole database from the start-up window on, past
   every wait of the start: one notice; once the main window answers again, the
   lock is let go, and within seconds, with nothing more said, the memory menu
   shows the names and a pedal press sends its keys; the row is unchanged.
Screenshots go to --shots.
"""
import fcntl
import hashlib
import os
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import check, finish, log, parse_args, screenshot, wait_for  # noqa: E402
import korvalinth_e2e as e2e  # noqa: E402

NOBODY = 65534


def lock_db(how="BEGIN IMMEDIATE"):
    """Another program's connection holding a lock on the installed database."""
    con = sqlite3.connect(e2e.in_install("Korvalinth.mdb"), isolation_level=None, timeout=0)
    con.execute(how)
    return con


def exit_with_yes(main_win):
    """The close box of the main window, answered Yes."""
    e2e.wm_close(main_win)
    exit_box = e2e.wait_for_box("Korvalinth - Exit", 5)
    if exit_box:
        e2e.activate(exit_box)
        e2e.run("xdotool", "key", "Return")


def box_stays(box, what):
    """The window manager's close and Esc leave the question where it is."""
    # The window asks for no close function; openbox offers one all the same (it lets no
    # hint take the close away), so the close itself must do nothing.
    functions = e2e.motif_functions(box)
    check(functions is not None and not functions & 0x20, what + ": it asks the window manager for no close (%s)"
          % functions)
    log(what + ": the window manager's actions " + str(sorted(e2e.allowed_actions(box))))
    e2e.wm_close(box)
    check(e2e.settled(box) and e2e.is_normal_and_mapped(box),
          what + ": still open once the program has taken the close (%s)" % e2e.describe(box))
    e2e.activate(box)
    e2e.run("xdotool", "key", "Escape")
    check(e2e.settled(box) and e2e.is_normal_and_mapped(box),
          what + ": still open once the program has taken Esc (%s)" % e2e.describe(box))


def hostile_tmp(work, install_dir):
    """A temporary folder in which another user holds every lock name the program could take."""
    tmp = os.path.join(work, "tmp")
    own = os.path.join(tmp, "korvalinth-%d" % os.geteuid())
    os.makedirs(own)
    os.chmod(own, 0o777)
    tag = hashlib.sha1(install_dir.encode()).hexdigest()[:12]
    held = []
    for path in (os.path.join(own, "korvalinth-%s.lock" % tag),
                 os.path.join(tmp, "korvalinth-%d-%s.lock" % (os.geteuid(), tag))):
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
        os.chmod(path, 0o666)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.append(fd)
    if os.geteuid() == 0:
        for p in [own] + [os.path.join(own, n) for n in os.listdir(own)]:
            os.chown(p, NOBODY, NOBODY)
    return tmp, held, tag


def main():
    args = parse_args()
    program = e2e.install()
    if not program:
        return finish()
    work = e2e.work_dir("e2e-settings")
    place = e2e.in_install("PlaceOldDatabaseHere")
    os.makedirs(place, exist_ok=True)
    old_db = os.path.join(place, "Korvalinth.mdb")
    other = sqlite3.connect(old_db)
    other.execute("CREATE TABLE Invoices (Number TEXT, Total TEXT)")
    other.execute("INSERT INTO Invoices VALUES ('1', '12.50')")
    other.commit()
    other.close()
    with open(old_db, "rb") as f:
        old_bytes = f.read()
    row_before = e2e.sqlite("SELECT * FROM GeneralSettings")

    tmp, held, tag = hostile_tmp(work, args.install_dir)
    # A USB pedal on a named pipe that stays quiet: the pedal opens and nothing is pressed.
    fifo = os.path.join(work, "pedal0")
    os.mkfifo(fifo)
    env = dict(os.environ, TMPDIR=tmp, OSTRIVAN_DEVICES=fifo)
    env.pop("XDG_RUNTIME_DIR", None)
    writer = None
    p = e2e.Program(program, env)
    try:
        # 1. The import question.
        box = e2e.wait_for_box("Korvalinth - Upgrade", 20)
        check(bool(box), "another user's lock files do not end the program: the import question comes")
        if box:
            time.sleep(0.3)
            screenshot("upgrade-question")
            box_stays(box, "the import question")
            check(os.path.exists(old_db) and not os.path.exists(os.path.join(place, "Korvalinth.md1")),
                  "an unanswered question retires nothing")
            e2e.activate(box)
            e2e.run("xdotool", "key", "y")
            notice = wait_for(lambda: [w for w in e2e.visible_windows("^Korvalinth - Upgrade$") if w != box], 10)
            check(bool(notice), "Yes is followed by a notice")
            if notice:
                time.sleep(0.3)
                screenshot("upgrade-nothing-imported")
                e2e.activate(notice[0])
                e2e.run("xdotool", "key", "Return")
        check(e2e.sqlite("SELECT * FROM GeneralSettings") == row_before, "nothing was imported: the row is unchanged")
        check(os.path.exists(os.path.join(place, "UpgradeFinished.txt")), "the marker is written")
        with open(old_db, "rb") as f:
            check(f.read() == old_bytes, "the old file is only read")
        check(os.path.exists(e2e.in_install("korvalinth-%s.lock" % tag)),
              "the lock lives in the user's install folder when the temporary folder is not private")

        welcome = e2e.wait_for_box("Korvalinth - Welcome", 10)
        if welcome:
            e2e.activate(welcome)
            e2e.run("xdotool", "key", "Return")
        main_win = p.window("frmMain")
        check(bool(main_win) and wait_for(lambda: e2e.is_normal_and_mapped(main_win), 10), "the main window is shown")
        writer = os.open(fifo, os.O_WRONLY)  # the library holds the reading end by now

        # A second start still finds the first: the lock works where it lives now.
        second = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30)
        check(second.returncode == 0 and p.p.poll() is None, "a second start hands over and ends (%d)"
              % second.returncode)
        check(wait_for(lambda: not os.path.exists(e2e.in_install("KorvalinthPopUp.txt")), 8),
              "the running copy takes the pop-up request")

        # 2. A Toolbox close whose save another program's lock stops.
        if main_win:
            e2e.activate(main_win)
            _, _, width, height = e2e.client_geometry(main_win)
            per_twip = width / 4800.0
            menu_bar = height - round(4200 * per_twip)
            e2e.click_in(main_win, round(2310 * per_twip), menu_bar + round(2020 * per_twip))
        toolbox = p.window("frmConfiguration", 10)
        check(bool(toolbox) and wait_for(lambda: e2e.is_normal_and_mapped(toolbox), 10), "the Toolbox opens")
        if toolbox:
            stored = e2e.stored("LeftPedalMemory1")
            time.sleep(0.3)
            e2e.activate(toolbox)
            e2e.run("xdotool", "type", "--delay", "50", "XYZ")
            time.sleep(0.3)
            lock = lock_db()
            e2e.wm_close(toolbox)
            question = e2e.wait_for_box("Korvalinth - Save", 10)
            check(bool(question), "a close whose save fails asks")
            if question:
                time.sleep(0.3)
                screenshot("save-question")
                box_stays(question, "the save question")
                e2e.activate(question)
                e2e.run("xdotool", "key", "n")
                check(wait_for(lambda: not e2e.visible_windows("^Korvalinth - Save$"), 5), "No answers it")
            time.sleep(0.5)
            check(e2e.is_normal_and_mapped(toolbox), "No keeps the Toolbox open (%s)" % e2e.describe(toolbox))
            check(not e2e.is_normal_and_mapped(main_win), "and the main window hidden")
            lock.rollback()
            lock.close()
            check(e2e.stored("LeftPedalMemory1") == stored, "the row is unchanged")
            screenshot("toolbox-kept")

            e2e.wm_close(toolbox)
            check(wait_for(lambda: e2e.is_withdrawn(toolbox), 5), "with the lock gone the close goes through")
            check(not e2e.visible_windows("^Korvalinth - Save$"), "and asks nothing")
            check(e2e.stored("LeftPedalMemory1") == stored + "XYZ",
                  "the edit is saved: %r" % e2e.stored("LeftPedalMemory1"))

        if main_win and wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5):
            exit_with_yes(main_win)
        check(p.wait(10) == 0, "the exit question's Yes ends the program")
    finally:
        p.stop()
        for fd in held + ([writer] if writer is not None else []):
            os.close(fd)

    # 3. A start while another program holds the whole database.
    lock = lock_db("BEGIN EXCLUSIVE")
    try:
        q = e2e.Program(program)
        try:
            box = e2e.wait_for_box("Korvalinth - Settings Database", 20)
            check(bool(box), "a start while the database is held says so")
            if box:
                time.sleep(0.3)
                screenshot("start-database-busy")
                e2e.activate(box)
                e2e.run("xdotool", "key", "Return")
            check(q.wait(10) == 1, "and ends")
        finally:
            q.stop()
    finally:
        lock.rollback()
        lock.close()

    # 4. A lock held while the main window and the Toolbox load.
    e2e.set_stored("MemorySelection", "3")
    row_before = e2e.sqlite("SELECT * FROM GeneralSettings")
    check(e2e.stored("USBorSerial") == "U", "the stored pedal is USB")
    pedal = e2e.PedalPipe(os.path.join(work, "pedal1"))
    r = e2e.Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    lock = None
    try:
        splash = r.window("frmInitSplash", 20)
        check(bool(splash), "the start-up window comes once its reads are done")
        # Held from before the hand-over until a second after it: far longer
        # than a short wait for a lock, and within the start's.
        lock = lock_db("BEGIN EXCLUSIVE")
        check(bool(splash) and wait_for(lambda: e2e.is_withdrawn(splash), 15), "the start-up window hands over")
        check(wait_for(lambda: e2e.waiting_for_a_lock(r.pid), 15) and not e2e.window_by_role("frmMain", r.pid),
              "the main window's load waits for the lock")
        lock.rollback()
        lock.close()
        lock = None
        main_win = r.window("frmMain", 20)
        check(bool(main_win) and wait_for(lambda: e2e.is_iconic(main_win), 10),
              "the main window goes to the task bar once the lock is gone")
        check(pedal.open(), "the USB pedal is opened: the program reads its node")
        check(bool(main_win) and e2e.program_caught_up(main_win)
              and not e2e.visible_windows("^Korvalinth - (Save|Settings Database)$"), "nothing is said: all was read")
        check(e2e.sqlite("SELECT * FROM GeneralSettings") == row_before, "the whole row is unchanged")
        check(e2e.stored("USBorSerial") == "U", "the pedal type is still U")
        if main_win:
            e2e.activate(main_win)
            words = wait_for(lambda: (lambda w: w if len(w) >= 11 else None)(
                e2e.menu_bar_words(main_win, "locked-load-menu")), 10)
            check(bool(words), "the memory menu shows the five names between bars: %s"
                  % e2e.menu_bar_words(main_win, "locked-load-menu"))
            screenshot("locked-load-main")
            centre = wait_for(lambda: e2e.toolbox_button(main_win), 5)
            if check(bool(centre), "the main window paints its Toolbox button"):
                e2e.click_in(main_win, *centre)
            toolbox = r.window("frmConfiguration", 10)
            if check(bool(toolbox) and wait_for(lambda: e2e.is_normal_and_mapped(toolbox), 10), "the Toolbox opens"):
                screenshot("locked-load-toolbox")
                e2e.wm_close(toolbox)
                check(wait_for(lambda: e2e.is_withdrawn(toolbox), 5), "and closes")
                check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "the main window comes back")
            check(e2e.program_caught_up(main_win)
                  and not e2e.visible_windows("^Korvalinth - (Save|Settings Database)$"), "nothing is said")
            check(e2e.sqlite("SELECT * FROM GeneralSettings") == row_before,
                  "the Toolbox's close saved memory 3 as it was: the whole row is unchanged")
            exit_with_yes(main_win)
            check(r.wait(10) == 0, "the exit question's Yes ends the program")
    finally:
        if lock:
            lock.rollback()
            lock.close()
        r.stop()
        pedal.close()

    lock_past_the_start(program, work)
    return finish()


def menu_names(main_win, shot):
    """The main window's menu bar shows File, the bar and the five names between bars."""
    return (lambda w: w if len(w) >= 11 else None)(e2e.menu_bar_words(main_win, shot))


def lock_past_the_start(program, work):
    e2e.set_stored("MemorySelection", "3")
    e2e.set_stored("LeftPedalMemory3", "k")
    e2e.set_stored("ReleaseLeftPedalMemory3", "")
    e2e.set_stored("LeftPedalPressedRepeat3", "False")
    row_before = e2e.sqlite("SELECT * FROM GeneralSettings")
    pedal = e2e.PedalPipe(os.path.join(work, "pedal-locked-start"))
    r = e2e.Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    lock = None
    rec = None
    try:
        splash = r.window("frmInitSplash", 20)
        check(bool(splash), "locked start: the start-up window comes once its reads are done")
        lock = lock_db("BEGIN EXCLUSIVE")
        box = e2e.wait_for_box("Korvalinth - Settings Database", 60)
        if not check(bool(box), "locked start: the program says it could not read its settings"):
            return
        screenshot("locked-start-notice")
        e2e.activate(box)
        e2e.run("xdotool", "key", "Return")
        main_win = r.window("frmMain", 60)
        if not check(bool(main_win), "locked start: the main window comes"):
            return
        # The close box is answered only once the start's reads have all given up.
        e2e.wm_close(main_win)
        question = e2e.wait_for_box("Korvalinth - Exit", 60)
        if not check(bool(question), "locked start: the main window answers again: the exit question"):
            return
        e2e.activate(question)
        e2e.run("xdotool", "key", "Tab", "space")  # No
        check(wait_for(lambda: not e2e.visible_windows("^Korvalinth - Exit$"), 10), "locked start: No")
        lock.rollback()
        lock.close()
        lock = None
        let_go = time.monotonic()

        check(pedal.open(10), "locked start: once the lock is gone the USB pedal is opened within 10 s")
        e2e.activate(main_win)
        check(bool(wait_for(lambda: menu_names(main_win, "locked-start-menu"), 10)),
              "locked start: the memory menu shows the five names: %s"
              % e2e.menu_bar_words(main_win, "locked-start-menu"))
        log("locked start: finished %.1f s after the lock was let go" % (time.monotonic() - let_go))
        screenshot("locked-start-finished")
        rec = e2e.Recorder()
        pedal.report(1)
        pedal.report(0)
        got = [k for k, _ in e2e.presses(rec.wait_lines(2, 10))]
        check(got[:1] == ["k"], "locked start: a press of the left pedal sends memory 3's key: %s" % got)
        check(not e2e.visible_windows("^Korvalinth - (Save|Settings Database|Foot Pedal)$"),
              "locked start: nothing more is said")
        check(e2e.sqlite("SELECT * FROM GeneralSettings") == row_before, "locked start: the whole row is unchanged")
        rec.stop()  # it takes the focus back from every window
        rec = None
        exit_with_yes(main_win)
        check(r.wait(10) == 0, "locked start: the exit question's Yes ends the program")
    finally:
        if rec:
            rec.stop()
        if lock:
            lock.rollback()
            lock.close()
        r.stop()
        pedal.close()


if __name__ == "__main__":
    sys.exit(main())
