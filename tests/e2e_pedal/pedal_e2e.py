#!/usr/bin/env python3
"""A USB pedal that goes away, end to end, under Xvfb with openbox.

Installs the build, feeds pedal reports through a named pipe that the real
companion library reads, and closes the pipe's writer as a pedal is unplugged:
while a repeating pedal is held, and while a pedal holds the main window's
Toolbox button. With the Toolbox or the About window open and a repeating
pedal held, the pedal's node is removed, and then the window closed. The recording
X client and the X server's own key state show what was sent and what is
still down; the Toolbox button, clicked through the
X server, shows whether the window is usable. Last, ostrivan-devices.conf is
made a named pipe: the pedal search must not hang the window on it.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import korvalinth_e2e as e2e  # noqa: E402
from korvalinth_e2e import check, finish, log, presses, screenshot, wait_for  # noqa: E402

MAIN_AREA = (4800, 4200)              # the main window below its menu bar, in twips
TOOLBOX_BUTTON = (1800 + 510, 1680 + 340)  # the middle of cmdToolbox
ENABLED, DISABLED = e2e.TOOLBOX_ENABLED, e2e.TOOLBOX_DISABLED


def toolbox_shown(prog):
    win = e2e.window_by_role("frmConfiguration", prog.pid)
    return win if win and e2e.is_normal_and_mapped(win) else None


def toolbox_button_shows(main_win, face):
    """Whether the Toolbox button is painted with that face, and not with the other."""
    png = e2e.capture(main_win, "toolbox-button-face")
    return all((e2e.colour_box(png, c) is not None) == (c == face) for c in (ENABLED, DISABLED))


def click_toolbox_button(main_win):
    e2e.click_twips(main_win, TOOLBOX_BUTTON[0], TOOLBOX_BUTTON[1], MAIN_AREA)


def close_toolbox(prog, toolbox, main_win):
    """Closes the Toolbox with its close box; the main window comes back (from the task
    bar if it went there) with the focus."""
    e2e.wm_close(toolbox)
    back = wait_for(lambda: not toolbox_shown(prog) and (e2e.is_normal_and_mapped(main_win)
                                                          or e2e.is_iconic(main_win)), 5)
    if not check(back, "closing the Toolbox hands back to the main window: %s" % e2e.describe(main_win)):
        return False
    if e2e.is_iconic(main_win):
        e2e.activate(main_win)
    return check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "the main window is shown")


def no_modifier_down():
    down = [name for _, name in e2e.keys_down(e2e.args.keystate)]
    return not [k for k in down if k.split("_")[0] in ("Control", "Alt", "Shift", "Meta", "Super")], down


def unplugged_while_held(program, work):
    fifo = os.path.join(work, "pedal0")
    os.mkfifo(fifo)
    prog = e2e.Program(program, dict(os.environ, OSTRIVAN_DEVICES=fifo))
    writer = None
    try:
        main_win = prog.window("frmMain", 20)
        if not check(bool(main_win), "the main window is there"):
            return
        writer = os.open(fifo, os.O_WRONLY)  # waits for the library to open its end
        check(wait_for(lambda: e2e.is_iconic(main_win), 10), "the main window starts on the task bar")
        rec = e2e.Recorder()
        try:
            # Memory 1 as installed: left pressed {CTRL}{RIGHT}, repeated; released {F11}.
            os.write(writer, bytes([0, 1]))
            held = wait_for(lambda: sum(1 for k in presses(rec.read_lines()) if k[0] == "Right") >= 4, 5)
            check(held, "holding left repeats Ctrl+Right")
            os.close(writer)  # the pedal is unplugged with left still down
            writer = None
            wait_for(lambda: "F11" in [k[0] for k in presses(rec.read_lines())], 5)
            got = rec.settle(quiet=0.8)
            keys = presses(got)
            names = [k[0] for k in keys]
            check("F11" in names, "the unplug sends left's released {F11}: %s" % names[-4:])
            if "F11" in names:
                after = names[names.index("F11") + 1:]
                check(not after, "nothing after the release: %s" % after)
                check(keys[names.index("F11")] == ("F11", 0), "{F11} with no modifier held")
            time.sleep(0.5)
            more = [line for line in rec.read_lines()[len(got):] if line.startswith("press")]
            check(not more, "no repeat half a second later: %s" % more[:4])
            free, down = no_modifier_down()
            check(free, "the X server holds no modifier down: %s" % down)
        finally:
            rec.stop()

        # The window is usable again: its Toolbox button opens the Toolbox.
        e2e.activate(main_win)
        check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "the main window comes back from the task bar")
        check(wait_for(lambda: toolbox_button_shows(main_win, ENABLED), 5), "the Toolbox button shows enabled")
        screenshot("pedal-unplugged-main-window")
        click_toolbox_button(main_win)
        toolbox = wait_for(lambda: toolbox_shown(prog), 5)
        if not check(bool(toolbox), "after the unplug the Toolbox button opens the Toolbox"):
            return
        screenshot("pedal-unplugged-toolbox")
        check(e2e.is_withdrawn(main_win), "the Toolbox hides the main window: %s" % e2e.describe(main_win))
        # Its close opens the pedal again: the pipe has a reader once more.
        if not close_toolbox(prog, toolbox, main_win):
            return

        # A pedal held locks the button; the unplug gives it back.
        writer = os.open(fifo, os.O_WRONLY)
        os.write(writer, bytes([0, 2]))  # center: {F10}, not repeated
        check(wait_for(lambda: toolbox_button_shows(main_win, DISABLED), 5),
              "while a pedal is held the Toolbox button shows disabled")
        screenshot("center-held")
        click_toolbox_button(main_win)
        check(e2e.settled(main_win) and not toolbox_shown(prog),
              "while a pedal is held the Toolbox button does nothing")
        os.close(writer)
        writer = None
        check(wait_for(lambda: toolbox_button_shows(main_win, ENABLED), 5),
              "the held pedal unplugged, the Toolbox button shows enabled")
        click_toolbox_button(main_win)
        toolbox = wait_for(lambda: toolbox_shown(prog), 5)
        if not check(bool(toolbox), "the held pedal unplugged, the Toolbox button works again"):
            return
        close_toolbox(prog, toolbox, main_win)
        free, down = no_modifier_down()
        check(free, "the X server holds no modifier down: %s" % down)

        e2e.wm_close(main_win)
        check(e2e.answer_box("Korvalinth - Exit"), "the exit question")
        check(prog.wait(10) == 0, "Yes ends the program")
    finally:
        if writer is not None:
            os.close(writer)
        prog.stop()


def recorder_window():
    found = e2e.visible_windows("^e2e recorder$")
    return found[0] if found else None


def open_behind(prog, main_win, behind):
    """Shows the Toolbox (its button) or the About window (File > About); returns it."""
    e2e.activate(main_win)
    if not check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "%s: the main window is shown" % behind):
        return None
    if behind == "Toolbox":
        click_toolbox_button(main_win)
        return wait_for(lambda: toolbox_shown(prog), 5)
    if not e2e.walk_menu(main_win, prog.pid, ("Down", "Down", "Return")):  # Check for Updates, About
        return None
    return wait_for(lambda: (lambda w: w if w and e2e.is_normal_and_mapped(w) else None)(
        e2e.window_by_role("frmAbout", prog.pid)), 5)


def removed_while_held_behind(program, work, behind):
    """The Toolbox or the About window is open, left is held with its repeat, and the pedal's node
    goes away with its writer still attached; then the window hands back to the main window."""
    pedal = e2e.PedalPipe(os.path.join(work, "pedal-" + behind))
    prog = e2e.Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    rec = None
    try:
        main_win = prog.window("frmMain", 20)
        if not check(bool(main_win), "%s: the main window is there" % behind):
            return
        if not check(pedal.open(), "%s: the program reads the pedal node" % behind):
            return
        check(wait_for(lambda: e2e.is_iconic(main_win), 10), "%s: the main window starts on the task bar" % behind)
        shown = open_behind(prog, main_win, behind)
        if not check(bool(shown), "%s: it is shown" % behind):
            return
        rec = e2e.Recorder()
        # Memory 1 as installed: left pressed {CTRL}{RIGHT}, repeated; released {F11}.
        pedal.report(1)
        held = wait_for(lambda: sum(1 for k in presses(rec.read_lines()) if k[0] == "Right") >= 4, 5)
        check(held, "%s: holding left repeats Ctrl+Right" % behind)
        os.remove(pedal.path)  # the node goes; the writer still holds the device open
        # Sent while the recorder still has the focus, which the hand-back gives the main window.
        check(wait_for(lambda: "F11" in [k[0] for k in presses(rec.read_lines())], 5),
              "%s: the pedal gone, left's released {F11} goes out" % behind)
        e2e.wm_close(shown)
        check(wait_for(lambda: not e2e.is_normal_and_mapped(shown), 5), "%s: its close hides it" % behind)
        keys = presses(rec.settle(quiet=0.8))
        names = [k[0] for k in keys]
        check(names.count("F11") == 1, "%s: left's released {F11} is sent once: %s" % (behind, names[-4:]))
        if "F11" in names:
            check(not names[names.index("F11") + 1:], "%s: nothing after the release: %s"
                  % (behind, names[names.index("F11") + 1:]))
            check(keys[names.index("F11")] == ("F11", 0), "%s: {F11} with no modifier held" % behind)
        # A repeat still running would now type into the recorder again.
        win = recorder_window()
        if check(bool(win), "%s: the recorder's window is there" % behind):
            e2e.activate(win)
            check(wait_for(lambda: e2e.focused_window() == str(win), 5),
                  "%s: the recorder has the focus again" % behind)
        before = len(rec.read_lines())
        more = [line for line in rec.settle(quiet=0.8)[before:] if line.startswith("press")]
        check(not more, "%s: no repeat after the hand-back: %s" % (behind, more[:4]))
        free, down = no_modifier_down()
        check(free, "%s: the X server holds no modifier down: %s" % (behind, down))
        rec.stop()
        rec = None
        check(e2e.answer_box("Korvalinth - Foot Pedal"), "%s: the hand-back finds no pedal and says so" % behind)
        if behind == "About":
            # Its activation ends by sending the main window to the task bar; brought back before
            # that, it would be minimized again.
            check(wait_for(lambda: e2e.is_iconic(main_win), 10),
                  "%s: the hand-back's activation sends the main window to the task bar" % behind)

        e2e.activate(main_win)
        check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "%s: the main window is shown" % behind)
        check(wait_for(lambda: toolbox_button_shows(main_win, ENABLED), 5),
              "%s: the Toolbox button is back" % behind)
        screenshot("pedal-removed-behind-" + behind)
        e2e.wm_close(main_win)
        check(e2e.answer_box("Korvalinth - Exit"), "%s: the exit question" % behind)
        check(prog.wait(10) == 0, "%s: Yes ends the program" % behind)
    finally:
        if rec:
            rec.stop()
        pedal.close()
        prog.stop()


def conf_is_a_pipe(program):
    conf = e2e.in_install("ostrivan-devices.conf")
    os.remove(conf)
    os.mkfifo(conf)  # no writer: a blocking open of it never returns
    env = dict(os.environ)
    env.pop("OSTRIVAN_DEVICES", None)  # the real search, which reads the file
    prog = e2e.Program(program, env)
    try:
        main_win = prog.window("frmMain", 20)
        check(bool(main_win), "with the pipe in place of the conf file the main window is there")
        came = e2e.answer_box("Korvalinth - Foot Pedal", timeout=20)
        check(came, "the pedal search ends without a pedal and says so")
        if main_win and came:
            check(wait_for(lambda: e2e.is_iconic(main_win), 10), "then the main window goes to the task bar")
            e2e.activate(main_win)
            check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 5), "and comes back from it")
            e2e.wm_close(main_win)
            check(e2e.answer_box("Korvalinth - Exit"), "the window answers: the exit question")
            check(prog.wait(10) == 0, "Yes ends the program")
    finally:
        prog.stop()


def main():
    e2e.parse_args(lambda ap: ap.add_argument("--keystate", required=True))
    program = e2e.install()
    if not program:
        return finish()
    marker = e2e.in_install("FirstTimeRun.txt")
    if os.path.exists(marker):
        os.remove(marker)  # no welcome: the program starts on the task bar
    work = e2e.work_dir("e2e-pedal-work")
    log("--- a pedal unplugged while held")
    unplugged_while_held(program, work)
    for behind in ("Toolbox", "About"):
        log("--- a pedal's node removed while held, the %s open" % behind)
        removed_while_held_behind(program, work, behind)
    log("--- ostrivan-devices.conf is a named pipe")
    conf_is_a_pipe(program)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
