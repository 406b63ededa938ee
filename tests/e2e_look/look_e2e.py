#!/usr/bin/env python3
"""The installed program's windows as openbox frames them.

Each window's outer size (the window and the frame _NET_FRAME_EXTENTS names)
and its place: the start-up window and the Toolbox centred on the screen, the
main window where its design size would be centred, the About window centred
on the main window. The USB pedal answers on a named pipe, so no message box
covers the windows. Screenshots of the four windows go to --shots.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import (Program, activate, check, click_in, finish, frame_extents, is_iconic,  # noqa: E402
                            is_normal_and_mapped, log, outer_geometry, parse_args, screen_size,
                            screenshot, wait_for, wm_close)
import korvalinth_e2e as e2e  # noqa: E402


def px(twips):
    """Twips at the 96 dots an inch Qt takes on Xvfb, rounded as the program rounds."""
    return int(twips / 15.0 + 0.5)


def centred(screen, outer):
    return (px((screen * 15 - outer) / 2.0))


def fits(geo, size_tw, corner):
    """Outer size exactly as in twips; the frame's corner within a pixel of where it belongs."""
    x, y, w, h = geo
    return (w, h) == (px(size_tw[0]), px(size_tw[1])) and abs(x - corner[0]) <= 1 and abs(y - corner[1]) <= 1


def framed(win, size_tw, corner, timeout=5):
    """The outer geometry once the window manager has framed the mapped window and the program has
    placed and sized it (or the timeout has passed); corner may be worked out from the geometry."""
    def placed():
        ext = frame_extents(win)
        geo = ext and any(ext) and is_normal_and_mapped(win) and outer_geometry(win)
        return geo if geo and fits(geo, size_tw, corner(geo) if callable(corner) else corner) else None
    return wait_for(placed, timeout) or outer_geometry(win)


def check_outer(name, geo, size_tw, corner):
    """Outer size exactly as in twips; the frame's corner within a pixel of where it belongs."""
    if not check(geo is not None, "%s: the window manager tells its frame" % name):
        return
    x, y, w, h = geo
    want_w, want_h = px(size_tw[0]), px(size_tw[1])
    check((w, h) == (want_w, want_h), "%s: outer size %dx%d px (%d x %d twips): got %dx%d"
          % (name, want_w, want_h, size_tw[0], size_tw[1], w, h))
    check(abs(x - corner[0]) <= 1 and abs(y - corner[1]) <= 1,
          "%s: frame corner at %s: got (%d, %d)" % (name, corner, x, y))


def main():
    parse_args()
    program = e2e.install()
    if not program:
        return finish()
    # Not a first run: no welcome box over the main window.
    marker = e2e.in_install("FirstTimeRun.txt")
    if os.path.exists(marker):
        os.remove(marker)
    # An unnamed memory: its entry shows as a blank on the menu bar.
    e2e.set_stored("Memory4Name", "")
    work = e2e.work_dir("look-work")
    fifo = os.path.join(work, "pedal0")
    os.mkfifo(fifo)
    sw, sh = screen_size()
    log("screen %dx%d" % (sw, sh))

    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=fifo))
    writer = None
    try:
        splash = p.window("frmInitSplash")
        if not check(bool(splash), "the start-up window is shown"):
            return finish()
        size, corner = (6615, 4680), (centred(sw, 6615), centred(sh, 4680))
        geo = framed(splash, size, corner)
        screenshot("look-startup-window")
        check_outer("start-up window", geo, size, corner)

        main_win = p.window("frmMain")
        if not check(bool(main_win) and wait_for(lambda: is_iconic(main_win), 10),
                     "the hand-over leaves the main window on the task bar"):
            if main_win:
                log(e2e.describe(main_win))
            return finish()
        writer = os.open(fifo, os.O_WRONLY)  # the library holds the reading end by now
        activate(main_win)
        main_size, main_corner = (4920, 4875), (centred(sw, 6990), centred(sh, 4200))
        geo = framed(main_win, main_size, main_corner)
        time.sleep(0.3)
        screenshot("look-main-window")
        check_outer("main window", geo, main_size, main_corner)
        main_geo = geo

        # File > About, from the keyboard once the menu is open.
        check(e2e.walk_menu(main_win, p.pid, ("Down", "Down", "Return")), "the File menu opens")
        about = p.window("frmAbout")
        if check(bool(about), "File > About shows the About window"):
            def on_main(geo):
                mx, my, mw, mh = main_geo
                return mx + (mw - geo[2]) // 2, my + (mh - geo[3]) // 2
            about_size = (6615, 3375)
            geo = framed(about, about_size, on_main) if main_geo else None
            time.sleep(0.3)
            screenshot("look-about-window")
            if main_geo and geo:
                check_outer("About window", geo, about_size, on_main(geo))
            wm_close(about)
            check(wait_for(lambda: is_iconic(main_win), 10), "closing it sends the main window to the task bar")

        # The Toolbox button, clicked within its picture and caption whatever the
        # menu bar's height.
        activate(main_win)
        check(wait_for(lambda: is_normal_and_mapped(main_win), 5),
              "the task bar restores the main window: %s" % e2e.describe(main_win))
        framed(main_win, main_size, main_corner)
        check(bool(wait_for(lambda: e2e.toolbox_button(main_win), 5)),
              "the main window paints its Toolbox button: %s" % e2e.describe(main_win))
        click_in(main_win, px(1800 + 510), px(1680) + 28)
        toolbox = p.window("frmConfiguration")
        if check(bool(toolbox), "the Toolbox button shows the Toolbox"):
            size, corner = (9440, 7060), (centred(sw, 9440), centred(sh, 7060))
            geo = framed(toolbox, size, corner)
            time.sleep(0.3)
            screenshot("look-toolbox")
            check_outer("Toolbox", geo, size, corner)
            wm_close(toolbox)
            check(wait_for(lambda: not e2e.map_state(toolbox) == "IsViewable", 5), "closing it hides the Toolbox")
    finally:
        p.stop()
        if writer is not None:
            os.close(writer)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
