#!/usr/bin/env python3
"""The windows' states and hand-overs of the installed program, as a user meets them.

--part states      under openbox: the Toolbox round trip after a task-bar restore,
                   a second start while the Toolbox is shown and a memory picked
                   beside it, the buttons the windows offer.
--part handbacks   under openbox, a USB pedal type and no pedal: each close of the
                   About window and of the Toolbox runs the main window's
                   activation once, seen by its "not connected" message.
--part minimized   under twm, started here, which minimizes any window it is
                   asked to: a memory picked beside a minimized Toolbox.
--part desktop     under openbox with its stock key bindings and the tint2 task
                   bar: what is on the task bar, "show desktop" (Super+D and
                   _NET_SHOWING_DESKTOP) followed by the task bar, alt-tab, a
                   second start and the Toolbox button; the start-up window
                   refusing a move; the About window keeping its place.

The window manager's view (WM_STATE, mapped or not, _NET_WM_ALLOWED_ACTIONS) and
the stored settings row decide; screenshots go to --shots.
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import korvalinth_e2e as e2e  # noqa: E402
from korvalinth_e2e import check, finish, wait_for  # noqa: E402

NO_PEDAL_TITLE = "Korvalinth - Foot Pedal"
MEMORY_FIELDS = ["LeftPedalMemory%d", "CenterPedalMemory%d", "RightPedalMemory%d", "ReleaseLeftPedalMemory%d",
                 "ReleaseCenterPedalMemory%d", "ReleaseRightPedalMemory%d", "Memory%dName", "LeftPedalFunction%d",
                 "CenterPedalFunction%d", "RightPedalFunction%d", "ReleaseLeftPedalFunction%d",
                 "ReleaseCenterPedalFunction%d", "ReleaseRightPedalFunction%d", "LeftPedalPressedRepeat%d",
                 "LeftPedalReleasedRepeat%d", "CenterPedalPressedRepeat%d", "CenterPedalReleasedRepeat%d",
                 "RightPedalPressedRepeat%d", "RightPedalReleasedRepeat%d"]


def memories():
    """Every field of the five memories as stored, read with sqlite3."""
    fields = [f % n for n in range(1, 6) for f in MEMORY_FIELDS]
    values = e2e.sqlite("SELECT %s FROM GeneralSettings LIMIT 1" % ", ".join('"%s"' % f for f in fields))
    return dict(zip(fields, values.split("|")))


# twm keeps no _NET_WM_STATE: what Qt left there says nothing.
ewmh = True


def normal(win):
    """Mapped and normal in the window manager's view."""
    return e2e.is_normal_and_mapped(win) if ewmh else (e2e.wm_state(win) == "Normal"
                                                        and e2e.map_state(win) == "IsViewable")


def differences(got, want):
    return ["%s is %r, not %r" % (f, got.get(f), v) for f, v in want.items() if got.get(f) != v]


# --- the program's controls, found on screen --------------------------------

def click_memory_entry(main, n):
    """Clicks memory n's entry: the bar reads File | 1 | 2 | 3 | 4 | 5 |, every name set."""
    def shown():
        words = e2e.menu_bar_words(main, "find-memory-menu")
        bars = words[1::2]
        return words if len(words) >= 2 * n + 1 and all(b[1] - b[0] <= 1 for b in bars[:n]) else None
    words = wait_for(shown, 5)  # once the window has painted
    if not check(bool(words), "the main window's menu bar shows File and the memory entries between bars: %s"
                 % (words or e2e.menu_bar_words(main, "find-memory-menu"))):
        return
    entry = words[2 * n]
    e2e.click_in(main, (entry[0] + entry[1]) // 2, 5)


def restore(main):
    """A task-bar click on the main window."""
    e2e.activate(main)
    check(wait_for(lambda: normal(main), 5), "the task bar restores the main window")


def open_toolbox(p, main):
    e2e.steady(main)
    at = wait_for(lambda: e2e.toolbox_button(main), 3)  # once the window has painted
    if not check(at is not None, "the main window shows its Toolbox button"):
        return None
    e2e.click_in(main, *at)
    toolbox = p.window("frmConfiguration")
    check(bool(toolbox) and wait_for(lambda: normal(toolbox), 5),
          "the Toolbox button shows the Toolbox")
    check(wait_for(lambda: e2e.is_withdrawn(main), 5), "and hides the main window: %s" % e2e.describe(main))
    return toolbox


def open_about(p, main):
    """File > About, the File menu walked with the keys."""
    check(e2e.walk_menu(main, p.pid, ("Down", "Down", "Return")),  # Check for Updates, About
          "the File menu opens")
    about = p.window("frmAbout")
    check(bool(about) and wait_for(lambda: normal(about), 5), "File > About shows the About window")
    check(wait_for(lambda: e2e.is_withdrawn(main), 5), "and hides the main window: %s" % e2e.describe(main))
    return about


def about_again(program, env, p, main):
    second_start(program, env)
    if check(wait_for(lambda: normal(main), 7), "the second start shows the main window"):
        check(e2e.walk_menu(main, p.pid, ("Down", "Down", "Return")), "File > About again")


def second_start(program, env):
    """Another start of the program: it asks the running copy to show itself and ends."""
    r = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30)
    check(r.returncode == 0, "a second start ends (status %d)" % r.returncode)


MWM_MOVE, MWM_MINIMIZE, MWM_CLOSE = 0x4, 0x8, 0x20


def asks(win, functions):
    """The Motif functions the window asks for (close, and move and minimize where it has them:
    never resize or maximize), and a manager that offers no maximize for a fixed size."""
    check(e2e.motif_functions(win) == functions, "%s asks for the functions %#x: %s"
          % (win_name(win), functions, e2e.motif_functions(win)))
    actions = wait_for(lambda: e2e.allowed_actions(win), 5) or set()
    check(not actions & {"MAXIMIZE_HORZ", "MAXIMIZE_VERT"}, "%s: offers no maximize (%s)"
          % (win_name(win), sorted(actions)))


def win_name(win):
    return e2e.window_role(win) or str(win)


def minimized_comes_back(win, back):
    """Openbox offers minimize on every window: minimized, the window comes back by `back`."""
    e2e.minimize(win)
    if check(wait_for(lambda: e2e.is_iconic(win), 5), "%s is minimized by the window manager" % win_name(win)):
        back()
        check(wait_for(lambda: normal(win), 5), "and comes back normal: %s" % e2e.describe(win))


def focus_and_press(win, *keys):
    """Keys to a window given the focus directly (no window manager's help needed)."""
    e2e.run("xdotool", "windowfocus", "--sync", str(win))
    e2e.run("xdotool", "key", *keys)


def box_once(title, main, answer_with_focus=False):
    """A message box that comes exactly once: answered, and no second one there, mapped or not, once the
    program has answered a ping sent after that (it answers only when what asked the box has returned,
    and a second box would have been made before)."""
    box = wait_for(lambda: e2e.visible_windows("^%s$" % title), 15)
    if not check(bool(box), "the box %r comes" % title):
        return False
    if answer_with_focus:
        focus_and_press(box[0], "Return")
    else:
        e2e.activate(box[0])
        e2e.run("xdotool", "key", "Return")
    check(wait_for(lambda: not e2e.visible_windows("^%s$" % title), 5), "the box %r is answered" % title)
    check(e2e.program_caught_up(main), "the program comes back from what asked the box %r" % title)
    return check(not e2e.all_windows("^%s$" % title), "no second %r follows" % title)


def fresh_install(pedal_type, welcome):
    program = e2e.install()
    if program:
        e2e.set_stored("USBorSerial", pedal_type)
        if not welcome:
            os.remove(e2e.in_install("FirstTimeRun.txt"))
    return program


# --- the parts ---------------------------------------------------------------

def part_states(env):
    program = fresh_install("U", welcome=False)
    if not program:
        return
    p = e2e.Program(program, env)
    try:
        splash = p.window("frmInitSplash")
        if check(bool(splash), "the start-up window is shown"):
            time.sleep(0.5)
            e2e.screenshot("states-startup-window")
            asks(splash, MWM_CLOSE)
        main = p.window("frmMain", timeout=15)
        if not check(bool(main) and wait_for(lambda: e2e.is_iconic(main), 10),
                     "the hand-over minimizes the main window"):
            return
        asks(main, MWM_CLOSE | MWM_MOVE | MWM_MINIMIZE)
        # A window the start put on the task bar, never shown normal yet.
        second_start(program, env)
        check(wait_for(lambda: normal(main), 7),
              "a second start brings back the main window that started on the task bar: %s" % e2e.describe(main))

        # The About window's hand-back minimizes the main window; a task-bar
        # click that comes at once restores it, and it stays restored.
        restore(main)
        for round_ in range(1, 6):
            about = open_about(p, main)
            if not about:
                return
            e2e.wm_close(about)
            if not check(wait_for(lambda: e2e.is_iconic(main), 5, step=0.01),
                         "round %d: the About window's close minimizes the main window" % round_):
                return
            e2e.activate(main)
            restored = wait_for(lambda: normal(main), 5)
            check(restored and e2e.settled(main) and normal(main),
                  "round %d: restored at once, the main window stays normal: %s" % (round_, e2e.describe(main)))

        # The About window's close while the window manager is held: the main window's
        # mapping is still on its way when the activation minimizes it.
        about = open_about(p, main)
        if not about:
            return
        wm = int(os.environ["E2E_WM_PID"])
        os.kill(wm, signal.SIGSTOP)
        try:
            e2e.click_menu_close(about)
            check(wait_for(lambda: e2e.map_state(about) == "IsUnMapped", 5), "the About window is hidden")
            check(e2e.program_caught_up(main), "the activation has run while the window manager is held")
        finally:
            os.kill(wm, signal.SIGCONT)
        check(wait_for(lambda: e2e.is_iconic(main), 5), "minimized while its mapping was on its way, the main window "
              "goes to the task bar: %s" % e2e.describe(main))
        check(e2e.settled(main) and e2e.is_iconic(main), "and stays there: %s" % e2e.describe(main))

        # Restored from the task bar, then the Toolbox and its close.
        restore(main)
        toolbox = open_toolbox(p, main)
        if not toolbox:
            return
        asks(toolbox, MWM_CLOSE | MWM_MOVE)
        minimized_comes_back(toolbox, lambda: e2e.activate(toolbox))  # its task-bar entry
        e2e.screenshot("states-toolbox")
        e2e.wm_close(toolbox)
        check(wait_for(lambda: normal(main), 5),
              "after the Toolbox's close the main window is normal: %s" % e2e.describe(main))
        check(wait_for(lambda: e2e.is_withdrawn(toolbox), 5), "and the Toolbox hidden: %s" % e2e.describe(toolbox))
        time.sleep(0.3)
        e2e.screenshot("states-main-after-toolbox")

        # A second start while the Toolbox is shown, then another memory picked beside it.
        toolbox = open_toolbox(p, main)
        if not toolbox:
            return
        check(wait_for(lambda: e2e.focused_window() == toolbox, 5), "the Toolbox has the focus")
        e2e.run("xdotool", "key", "End", "9")  # at the end of the left pedal's sequence, which has the focus
        edited = memories()
        edited["LeftPedalMemory1"] += "9"
        second_start(program, env)
        check(wait_for(lambda: normal(main), 7),
              "the second start shows the main window normal beside the Toolbox: %s" % e2e.describe(main))
        check(normal(toolbox), "and the Toolbox stays: %s" % e2e.describe(toolbox))
        check(wait_for(lambda: not os.path.exists(e2e.in_install("KorvalinthPopUp.txt")), 3),
              "the pop-up request is deleted")
        time.sleep(0.3)
        e2e.screenshot("states-main-beside-toolbox")
        click_memory_entry(main, 4)
        check(wait_for(lambda: e2e.stored("MemorySelection") == "4", 3), "memory 4 is picked from the main window")
        check(wait_for(lambda: e2e.stored("LeftPedalMemory1") == edited["LeftPedalMemory1"], 3),
              "the edit is saved into memory 1, where it was made")
        time.sleep(0.8)
        e2e.screenshot("states-toolbox-after-menu-switch")
        e2e.wm_close(toolbox)
        check(wait_for(lambda: normal(main), 5), "the close shows the main window normal")
        gone = differences(memories(), edited)
        check(not gone, "each memory keeps its own name and descriptions: %s" % gone)

    finally:
        p.stop()


def part_handbacks(env):
    program = fresh_install("U", welcome=False)
    if not program:
        return
    p = e2e.Program(program, env)
    try:
        main = p.window("frmMain", timeout=15)
        if not check(bool(main), "the main window is made"):
            return
        box_once(NO_PEDAL_TITLE, main)  # the hand-over's activation
        if not check(wait_for(lambda: e2e.is_iconic(main), 10), "the main window starts minimized"):
            return

        for how in ("close box", "menu Close", "minimize"):
            restore(main)
            about = open_about(p, main)
            if not about:
                return
            if how == "close box":
                asks(about, MWM_CLOSE | MWM_MOVE)
                # A second start shows the main window beside it; File > About brings it to
                # the front again, with no activation.
                about_again(program, env, p, main)
                check(wait_for(lambda: normal(about), 5), "the About window is shown again: %s" % e2e.describe(about))
                e2e.screenshot("handbacks-about")
                e2e.wm_close(about)
            elif how == "menu Close":
                e2e.click_menu_close(about)
            else:
                # Openbox offers minimize on every window; off the task bar, the About window hands back.
                e2e.minimize(about)
            check(box_once(NO_PEDAL_TITLE, main), "the About window's %s runs the activation once" % how)
            check(wait_for(lambda: e2e.is_iconic(main), 5),
                  "after it the main window goes to the task bar: %s" % e2e.describe(main))
            check(wait_for(lambda: e2e.is_withdrawn(about), 5), "the About window is hidden: %s" % e2e.describe(about))

        # The Toolbox closed after the pop-up check has shown the main window beside it;
        # the program's last minimize was the About window's hand-back.
        restore(main)
        toolbox = open_toolbox(p, main)
        if not toolbox:
            return
        second_start(program, env)
        check(wait_for(lambda: normal(main), 7),
              "the second start shows the main window normal beside the Toolbox: %s" % e2e.describe(main))
        e2e.wm_close(toolbox)
        check(box_once(NO_PEDAL_TITLE, main),
              "the Toolbox's close runs the activation once, although the main window is shown")
        check(wait_for(lambda: normal(main), 5),
              "and the main window stays normal: %s" % e2e.describe(main))
    finally:
        p.stop()


def part_minimized(env):
    global ewmh
    ewmh = False
    wm = e2e.start_twm(os.path.join(e2e.args.build, "e2e-windows-minimized"))
    if not wm:
        return
    program = fresh_install("U", welcome=True)
    p = e2e.Program(program, env) if program else None
    try:
        if not p:
            return
        main = p.window("frmMain", timeout=15)
        if not check(bool(main), "the main window is made"):
            return
        box_once("Korvalinth - Welcome", main, answer_with_focus=True)
        if not check(wait_for(lambda: normal(main), 5),
                     "after the welcome the main window is normal: %s" % e2e.describe(main)):
            return
        toolbox = open_toolbox(p, main)
        if not toolbox:
            return
        focus_and_press(toolbox, "End", "9")  # at the end of the left pedal's sequence, which has the focus
        edited = memories()
        edited["LeftPedalMemory1"] += "9"
        e2e.run("xdotool", "windowminimize", str(toolbox))
        if not check(wait_for(lambda: e2e.is_iconic(toolbox), 5),
                     "this window manager minimizes the Toolbox: %s" % e2e.describe(toolbox)):
            return
        second_start(program, env)
        check(wait_for(lambda: normal(main), 7), "the second start shows the main window")
        click_memory_entry(main, 3)
        check(wait_for(lambda: e2e.stored("MemorySelection") == "3", 3), "memory 3 is picked from the main window")
        check(wait_for(lambda: e2e.stored("LeftPedalMemory1") == edited["LeftPedalMemory1"], 3),
              "the minimized Toolbox's edit is saved into memory 1, where it was made")
        e2e.click_in(main, *wait_for(lambda: e2e.toolbox_button(main), 3))
        check(wait_for(lambda: normal(toolbox), 5),
              "the Toolbox button brings the minimized Toolbox back: %s" % e2e.describe(toolbox))
        check(wait_for(lambda: e2e.is_withdrawn(main), 5), "and hides the main window")
        time.sleep(1.0)  # the window repaints what it showed before it was minimized
        e2e.screenshot("minimized-toolbox-restored")
        e2e.click_menu_close(toolbox)
        check(wait_for(lambda: normal(main), 5), "the Toolbox's Close shows the main window")
        gone = differences(memories(), edited)
        check(not gone, "each memory keeps its own name and descriptions: %s" % gone)
    finally:
        if p:
            p.stop()
        wm.terminate()
        wm.wait(5)


def clients():
    return {int(c, 16) for c in e2e.window_tree()[0].get("clients", "").split(",") if c}


def on_task_bar(win, count, what):
    """win is in the manager's client list and the task bar shows count tasks."""
    check(wait_for(lambda: int(win) in clients(), 5), "%s is in _NET_CLIENT_LIST" % what)
    tasks = wait_for(lambda: len(e2e.task_bar()[0]) == count and e2e.task_bar()[0], 5)
    check(bool(tasks), "the task bar shows %d task(s) with %s: %s" % (count, what, e2e.task_bar()))


def shown_and_focused(win, what):
    check(wait_for(lambda: normal(win), 5), "%s is mapped and normal: %s" % (what, e2e.describe(win)))
    check(wait_for(lambda: e2e.focused_window() == win, 5),
          "%s has the focus (focus %s)" % (what, e2e.focused_window()))


def show_desktop(how, hidden):
    """Openbox's "show desktop", by its key (Super+D) or by _NET_SHOWING_DESKTOP; hidden is a
    window it must hide."""
    if how == "key":
        e2e.run("xdotool", "key", "super+d")
    else:
        e2e.run("wmctrl", "-k", "on")
    return check(wait_for(lambda: e2e.map_state(hidden) != "IsViewable"
                          and e2e.window_tree()[0].get("showing_desktop") == "1", 5),
                 "show desktop (%s) hides %s: %s" % (how, win_name(hidden), e2e.describe(hidden)))


def outer_corner(win):
    geo = e2e.outer_geometry(win)
    return geo[:2] if geo else None


def part_desktop(env):
    program = fresh_install("U", welcome=False)
    if not program:
        return
    p = e2e.Program(program, env)
    other = None
    try:
        splash = p.window("frmInitSplash")
        if not check(bool(splash) and wait_for(lambda: normal(splash), 5), "the start-up window is shown"):
            return
        # It cannot be moved: another program's move is undone.
        placed = wait_for(lambda: outer_corner(splash), 3)
        e2e.run("xdotool", "windowmove", splash, "10", "10")
        check(e2e.settled(splash) and wait_for(lambda: outer_corner(splash) == placed, 5),
              "xdotool windowmove leaves the start-up window at %s: %s" % (placed, outer_corner(splash)))
        on_task_bar(splash, 1, "the start-up window")
        e2e.screenshot("desktop-startup-window")

        main = p.window("frmMain", timeout=15)
        if not check(bool(main) and wait_for(lambda: e2e.is_iconic(main), 10), "the main window starts minimized"):
            return
        on_task_bar(main, 1, "the minimized main window")
        e2e.click_task(e2e.task_bar()[0][0])
        shown_and_focused(main, "the task bar's click: the main window")

        # Off the task bar, the About window minimized by the window manager hands back as its
        # close does: its activation puts the main window on the task bar, one click away.
        about = open_about(p, main)
        if not about:
            return
        e2e.minimize(about)  # openbox's iconify, asked for with WM_CHANGE_STATE
        check(wait_for(lambda: e2e.is_withdrawn(about) and int(about) not in clients(), 5),
              "minimized, the About window is withdrawn and no client of the manager: %s" % e2e.describe(about))
        check(wait_for(lambda: e2e.is_iconic(main), 5),
              "the main window's activation puts it on the task bar: %s" % e2e.describe(main))
        on_task_bar(main, 1, "the main window after the About window's minimize")
        e2e.screenshot("desktop-about-minimized")
        tasks, _ = e2e.task_bar()
        if tasks:
            e2e.click_task(tasks[0])
        shown_and_focused(main, "one click on its task-bar entry: the main window")
        e2e.screenshot("desktop-main-after-about-minimized")

        toolbox = open_toolbox(p, main)
        if not toolbox:
            return
        on_task_bar(toolbox, 1, "the Toolbox")
        e2e.screenshot("desktop-toolbox")

        # Show desktop, another application takes the focus, then the task bar.
        if not show_desktop("key", toolbox):
            return
        other = subprocess.Popen(["xlogo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logo = wait_for(lambda: e2e.xdo("search", "--onlyvisible", "--class", "xlogo"), 10)
        if not check(bool(logo), "another application's window is shown"):
            return
        e2e.activate(logo[0])
        on_task_bar(toolbox, 2, "the Toolbox behind show desktop and another application")
        e2e.screenshot("desktop-after-show-desktop")
        tasks, _ = e2e.task_bar()
        if tasks:
            e2e.click_task(tasks[0])  # the Toolbox's, the older window
        shown_and_focused(toolbox, "after show desktop, the task bar's click: the Toolbox")

        # Show desktop, then alt-tab.
        if show_desktop("key", toolbox):
            e2e.run("xdotool", "key", "alt+Tab")
            shown_and_focused(toolbox, "after show desktop, alt-tab: the Toolbox")

        # Show desktop, a second start shows the main window, then its Toolbox button.
        for how in ("key", "property"):
            if not show_desktop(how, toolbox):
                return
            second_start(program, env)
            check(wait_for(lambda: normal(main), 7), "after show desktop (%s), a second start shows the main window: %s"
                  % (how, e2e.describe(main)))
            at = wait_for(lambda: e2e.toolbox_button(main), 3)
            if not check(at is not None, "the main window shows its Toolbox button"):
                return
            e2e.click_in(main, *at)
            shown_and_focused(toolbox, "after show desktop (%s), the Toolbox button: the Toolbox" % how)
            check(wait_for(lambda: e2e.is_withdrawn(main), 5), "and the main window is hidden: %s" % e2e.describe(main))
        e2e.screenshot("desktop-toolbox-after-show-desktop")

        # The main window shown when show desktop comes: a second start brings it back.
        e2e.wm_close(toolbox)
        check(wait_for(lambda: normal(main), 5), "the Toolbox's close shows the main window")
        if show_desktop("property", main):
            second_start(program, env)
            shown_and_focused(main, "after show desktop, a second start: the main window")

        # The About window, off the task bar; moved by the user, it keeps its place.
        other.terminate()
        other.wait(5)
        other = None
        about = open_about(p, main)
        if not about:
            return
        check("SKIP_TASKBAR" in e2e.net_wm_state(about), "the About window asks to stay off the task bar: %s"
              % e2e.describe(about))
        check(wait_for(lambda: not e2e.task_bar()[0], 5), "the task bar shows no task while the About window is "
              "open and the main window hidden: %s" % (e2e.task_bar(),))
        e2e.screenshot("desktop-about")
        e2e.run("xdotool", "windowmove", about, "50", "60")
        moved = wait_for(lambda: outer_corner(about) != None and outer_corner(about)[0] < 100
                         and outer_corner(about), 3)
        check(bool(moved), "the About window is moved to the top left: %s" % (outer_corner(about),))
        e2e.click_menu_close(about)
        # The Toolbox has been closed in this run: the main window stays normal.
        check(wait_for(lambda: normal(main), 5), "the About window's close shows the main window")
        about = open_about(p, main)
        if about:
            check(wait_for(lambda: outer_corner(about) == moved, 3),
                  "shown again, the About window is where the user moved it, %s: %s" % (moved, outer_corner(about)))
            e2e.screenshot("desktop-about-moved")
    finally:
        if other:
            other.terminate()
            other.wait(5)
        p.stop()


def main():
    args = e2e.parse_args(lambda ap: ap.add_argument("--part", required=True,
                                                     choices=["states", "handbacks", "minimized", "desktop"]))
    # The companion library reads a stand-in: a named pipe nobody writes to is a
    # quiet pedal; for the hand-backs there is none, so each activation says so.
    # (No serial pedal: a real port's lines would press pedals.)
    pedal = os.path.join(e2e.work_dir("e2e-windows-" + args.part), "pedal0")
    if args.part != "handbacks":
        os.mkfifo(pedal)
    env = dict(os.environ, OSTRIVAN_DEVICES=pedal)
    {"states": part_states, "handbacks": part_handbacks, "minimized": part_minimized,
     "desktop": part_desktop}[args.part](env)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
