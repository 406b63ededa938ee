#!/usr/bin/env python3
"""The installed program's windows as the window manager frames them.

Each window's outer size (the window and the frame _NET_FRAME_EXTENTS names,
or under twm, which names none, its frame window) and its place: the start-up
window and the Toolbox centred on the screen, the main window where its design
size would be centred, the About window centred on the main window. The USB
pedal answers on a named pipe, so no message box covers the windows.
Screenshots of the four windows go to --shots.

--twm      under twm, started here, instead of openbox;
--scale 2  with QT_SCALE_FACTOR=2: sizes in twips at twice the pixels.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import (Program, activate, check, click_in, finish, frame_extents, is_iconic,  # noqa: E402
                            is_normal_and_mapped, log, outer_geometry, parse_args, screen_size,
                            screenshot, wait_for, wm_close)
import korvalinth_e2e as e2e  # noqa: E402


SCALE = 1


def px(twips):
    """Twips at the 96 dots an inch Qt takes on Xvfb, rounded as the program rounds, in the X
    server's pixels."""
    return SCALE * int(twips / 15.0 + 0.5)


def centred(screen, outer):
    """The corner that centres outer twips on a screen of that many X pixels."""
    return px((screen / SCALE * 15 - outer) / 2.0)


def size_off(geo, size_tw):
    """How far the outer size is from the twips, in X pixels: under scaling a frame of odd X
    pixels leaves the window's inside half a pixel to round."""
    return max(abs(geo[2] - px(size_tw[0])), abs(geo[3] - px(size_tw[1])))


def fits(geo, size_tw, corner):
    """Outer size as in twips; the frame's corner within a pixel of where it belongs."""
    x, y, w, h = geo
    return size_off(geo, size_tw) <= SCALE - 1 and abs(x - corner[0]) <= SCALE and abs(y - corner[1]) <= SCALE


def framed(win, size_tw, corner, timeout=5):
    """The outer geometry once the window manager has framed the mapped window and the program has
    placed and sized it (or the timeout has passed); corner may be worked out from the geometry."""
    def placed():
        geo = shown(win) and outer_geometry(win)
        return geo if geo and fits(geo, size_tw, corner(geo) if callable(corner) else corner) else None
    return wait_for(placed, timeout) or outer_geometry(win)


def check_outer(name, geo, size_tw, corner):
    """Outer size exactly as in twips; the frame's corner within a pixel of where it belongs."""
    if not check(geo is not None, "%s: the window manager tells its frame" % name):
        return
    x, y, w, h = geo
    want_w, want_h = px(size_tw[0]), px(size_tw[1])
    check(size_off(geo, size_tw) <= SCALE - 1, "%s: outer size %dx%d px (%d x %d twips): got %dx%d"
          % (name, want_w, want_h, size_tw[0], size_tw[1], w, h))
    check(abs(x - corner[0]) <= SCALE and abs(y - corner[1]) <= SCALE,
          "%s: frame corner at %s: got (%d, %d)" % (name, corner, x, y))


def shown(win):
    """Mapped and normal; under openbox also framed (its _NET_FRAME_EXTENTS set)."""
    if TWM:
        return e2e.wm_state(win) == "Normal" and e2e.map_state(win) == "IsViewable"
    ext = frame_extents(win)
    return bool(ext and any(ext) and is_normal_and_mapped(win))


def close(win):
    """The close box; twm knows no _NET_CLOSE_WINDOW: the window's menu entry Close."""
    if TWM:
        e2e.click_menu_close(win)
    else:
        wm_close(win)


def restore(win):
    """A task-bar click; twm has no task bar and no EWMH: a mapping request de-iconifies."""
    if TWM:
        e2e.run("xdotool", "windowmap", str(win))
    else:
        activate(win)
    return wait_for(lambda: shown(win), 5)


TWM = False
SHOT = ""


def main():
    global SCALE, TWM
    args = parse_args(lambda ap: (ap.add_argument("--twm", action="store_true"),
                                  ap.add_argument("--scale", type=int, default=1)))
    SCALE, TWM = args.scale, args.twm
    work = e2e.work_dir("look-work-%s-%d" % ("twm" if TWM else "openbox", SCALE))
    wm = e2e.start_twm(work) if TWM else None
    if TWM and not wm:
        return finish()
    try:
        return look(work)
    finally:
        if wm:
            wm.terminate()
            wm.wait(5)


def look(work):
    program = e2e.install()
    if not program:
        return finish()
    # Not a first run: no welcome box over the main window.
    marker = e2e.in_install("FirstTimeRun.txt")
    if os.path.exists(marker):
        os.remove(marker)
    # An unnamed memory: its entry shows as a blank on the menu bar.
    e2e.set_stored("Memory4Name", "")
    pedal = e2e.PedalPipe(os.path.join(work, "pedal0"))
    global SHOT
    SHOT = ("-twm" if TWM else "") + ("-scale%d" % SCALE if SCALE != 1 else "")
    sw, sh = screen_size()
    log("screen %dx%d" % (sw, sh))

    env = dict(os.environ, OSTRIVAN_DEVICES=pedal.path)
    if SCALE != 1:
        env["QT_SCALE_FACTOR"] = str(SCALE)
    p = Program(program, env)
    try:
        splash = p.window("frmInitSplash")
        if not check(bool(splash), "the start-up window is shown"):
            return finish()
        size, corner = (6615, 4680), (centred(sw, 6615), centred(sh, 4680))
        geo = framed(splash, size, corner)
        screenshot("look-startup-window%s" % SHOT)
        check_outer("start-up window", geo, size, corner)

        main_win = p.window("frmMain")
        if not check(bool(main_win) and wait_for(lambda: is_iconic(main_win), 10),
                     "the hand-over leaves the main window on the task bar"):
            if main_win:
                log(e2e.describe(main_win))
            return finish()
        check(pedal.open(), "the program reads the pedal node")
        restore(main_win)
        main_size, main_corner = (4920, 4875), (centred(sw, 6990), centred(sh, 4200))
        geo = framed(main_win, main_size, main_corner)
        time.sleep(0.3)
        screenshot("look-main-window%s" % SHOT)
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
            screenshot("look-about-window%s" % SHOT)
            if main_geo and geo:
                check_outer("About window", geo, about_size, on_main(geo))
            close(about)
            check(wait_for(lambda: is_iconic(main_win), 10), "closing it sends the main window to the task bar")
            # The hand-back again: a race between the mapping and the minimize
            # shows only now and then.
            for _ in range(4):
                restore(main_win)
                e2e.walk_menu(main_win, p.pid, ("Down", "Down", "Return"))
                if not wait_for(lambda: shown(about), 5):
                    break
                close(about)
                if not wait_for(lambda: is_iconic(main_win), 10):
                    break
            check(is_iconic(main_win), "each further close sends it to the task bar: %s" % e2e.describe(main_win))

        # The Toolbox button, clicked within its picture and caption whatever the
        # menu bar's height.
        check(restore(main_win), "the task bar restores the main window: %s" % e2e.describe(main_win))
        framed(main_win, main_size, main_corner)
        check(bool(wait_for(lambda: e2e.toolbox_button(main_win), 5)),
              "the main window paints its Toolbox button: %s" % e2e.describe(main_win))
        at = e2e.toolbox_button(main_win)
        click_in(main_win, *at)
        toolbox = p.window("frmConfiguration")
        if check(bool(toolbox), "the Toolbox button shows the Toolbox"):
            size, corner = (9440, 7060), (centred(sw, 9440), centred(sh, 7060))
            geo = framed(toolbox, size, corner)
            time.sleep(0.3)
            screenshot("look-toolbox%s" % SHOT)
            check_outer("Toolbox", geo, size, corner)
            close(toolbox)
            check(wait_for(lambda: not e2e.map_state(toolbox) == "IsViewable", 5), "closing it hides the Toolbox")
    finally:
        p.stop()
        pedal.close()
    return finish()


if __name__ == "__main__":
    sys.exit(main())
