#!/usr/bin/env python3
"""The installed program driven through the accessibility bus, as a screen reader or voice control
drives it, under openbox with the tint2 task bar.

No USB pedal answers, so each showing of the main window says so in a box. A memory cleared in the
Toolbox is stored at once; closing the Toolbox shows the main window, whose activation shows that
box before it reloads the memories. The box holds back the mouse and the keyboard, not the
accessible actions: pressed through them meanwhile, the Toolbox button, a memory entry and the File
menu's entries must take nothing, and the whole settings row must stay as stored. Once the box is
answered, the Toolbox opens on the memory as stored, and its close stores nothing else.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import (AccessibilityBus, answer_box, check, finish, log, parse_args,  # noqa: E402
                            screenshot, sqlite, stored, visible_windows, wait_for, wait_for_box)
import korvalinth_e2e as e2e  # noqa: E402

FOOT_PEDAL = "Korvalinth - Foot Pedal"


def whole_row():
    return sqlite("SELECT * FROM GeneralSettings")


def toolbox_shown(pid):
    win = e2e.window_by_role("frmConfiguration", pid)
    return bool(win) and e2e.is_normal_and_mapped(win)


def about_mapped(pid):
    win = e2e.window_by_role("frmAbout", pid)
    return bool(win) and e2e.map_state(win) == "IsViewable"


def main():
    args = parse_args()
    program = e2e.install()
    if not program:
        return finish()
    work = e2e.work_dir("e2e-access")
    marker = e2e.in_install("FirstTimeRun.txt")
    if os.path.exists(marker):
        os.remove(marker)  # no welcome: the start goes to the task bar

    bus = AccessibilityBus(work)
    prog = e2e.Program(program, dict(bus.env, OSTRIVAN_DEVICES=""))  # no pedal at all
    try:
        check(bool(wait_for_box(FOOT_PEDAL, 30)), "start: the box says no USB pedal is connected")
        answer_box(FOOT_PEDAL)
        main_win = prog.window("frmMain")
        check(bool(main_win) and wait_for(lambda: e2e.is_iconic(main_win), 10),
              "start: the main window goes to the task bar")
        pid = prog.pid

        # No box is open: the Toolbox button's accessible action opens the Toolbox.
        check(bus.press(pid, "push button", "Toolbox"), "the Toolbox button is pressed through its action")
        check(wait_for(lambda: toolbox_shown(pid), 10), "the Toolbox opens")
        toolbox = e2e.window_by_role("frmConfiguration", pid)
        check(bus.press(pid, "push button", "CLEAR ALL DATA"), "CLEAR ALL DATA is pressed through its action")
        check(answer_box("Korvalinth - Clear Application"), "the clear asks first; Yes")
        check(wait_for(lambda: stored("LeftPedalMemory1") == "" and stored("Memory1Name") == "", 10),
              "memory 1 is stored empty")
        cleared = whole_row()
        check(stored("LeftPedalMemory2") != "", "memory 2 keeps its sequences")

        # The close's activation shows its box before it reloads the memories.
        e2e.click_menu_close(toolbox)
        check(bool(wait_for_box(FOOT_PEDAL, 15)), "the close's activation shows the box again")
        screenshot("access-box-over-the-activation")
        for role, name in (("push button", "Toolbox"), ("menu item", "Sony-2"), ("menu item", "About"),
                           ("menu item", "Check for Updates"), ("menu item", "Exit")):
            check(bus.press(pid, role, name), "under the box the program has taken the press of %s %r" % (role, name))
        check(not toolbox_shown(pid), "under the box the Toolbox stays closed")
        check(not about_mapped(pid), "under the box the About window stays closed")
        check(not visible_windows("^Korvalinth - (Exit|Updates)$"), "under the box no question opens")
        check(len(visible_windows("^" + FOOT_PEDAL + "$")) == 1, "the box is still the only one")
        check(whole_row() == cleared, "under the box the settings row is as stored")
        screenshot("access-presses-under-the-box")

        answer_box(FOOT_PEDAL)
        check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 10),
              "after the box the main window stays as the Toolbox's close leaves it")
        check(whole_row() == cleared, "the activation stored nothing: memory 1 is still empty")
        check(stored("MemorySelection") == "1", "memory 1 is still the active one")

        # Now the Toolbox opens over what the activation reloaded: its close stores nothing new.
        check(bus.press(pid, "push button", "Toolbox"), "after the box the Toolbox button is pressed")
        check(wait_for(lambda: toolbox_shown(pid), 10), "after the box the Toolbox opens")
        screenshot("access-toolbox-after-the-box")
        e2e.click_menu_close(toolbox)
        check(answer_box(FOOT_PEDAL, timeout=15), "the close's activation shows its box")
        check(wait_for(lambda: e2e.is_normal_and_mapped(main_win), 10), "the main window is back")
        check(whole_row() == cleared, "closing the Toolbox stored memory 1 as it was: empty")
        log("row: " + whole_row())
    finally:
        prog.stop()
        bus.stop()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
