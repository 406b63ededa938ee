#!/usr/bin/env python3
"""Keys of the installed program on the real X server, under Xvfb with openbox.

A memory sequence of layout characters, sent by a pedal press through the
stand-in pipe, on the live German and French layouts; {PRTSC} against Print
Screen; and every way the program can be ended while a pedal's chord holds Alt
in its pause: SIGTERM, SIGINT, SIGHUP, the other signals whose default ends a
process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, a real-time
signal, a SIGSEGV sent from outside) and the exit question's Yes; SIGHUP and
SIGTERM twice back to back; SIGTERM in the middle of a send of 3,000,000 keys,
which must end the program at once; and the close box in the middle of a send
of 2,000,000,000 keys, whose exit question must come at once and whose Yes
ends the program.
After each end the X server must hold no key down and have the keyboard map it
had before the program started. Screenshots go to --shots.
"""
import os
import resource
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import (PedalPipe, Program, Recorder, check, finish, keyboard_map, keys_down, log,  # noqa: E402
                            parse_args, presses, screenshot, set_layout, set_stored, visible_windows, wait_for)
import korvalinth_e2e as e2e  # noqa: E402

LEFT, CENTER, RIGHT = 1, 2, 4

# Alt held for 1.3 s, then x: long enough to see Alt down and end the program in
# the pause. 13 pauses are as many as the sequence box's 100 characters hold.
CHORD = "{ALT}" + "{PAUSE}" * 13 + "x"
ALT_SEEN_WITHIN = 0.8  # seconds after the press, leaving half a second of the pause for the end
# ü ö ä Ü @ ù 1
LAYOUT_TEXT = "\u00fc\u00f6\u00e4\u00dc@\u00f91"
# Keys the bare map lacks, so the program binds spare keycodes for them.
SPARE = "{F13}{HELP}{PRTSC}"

# What each character's key types unshifted; a character the layout has no
# key for sends nothing.
LAYOUT_KEYS = {
    "de": ["udiaeresis", "odiaeresis", "adiaeresis", "udiaeresis", "q", "1"],
    "fr": ["agrave", "ugrave", "ampersand"],
}


# Each ends the program by itself once the keys are let go.
ENDING_SIGNALS = {
    "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP, "SIGQUIT": signal.SIGQUIT, "SIGUSR1": signal.SIGUSR1,
    "SIGUSR2": signal.SIGUSR2, "SIGALRM": signal.SIGALRM, "SIGPIPE": signal.SIGPIPE,
    "SIGVTALRM": signal.SIGVTALRM, "SIGRTMIN+3": signal.SIGRTMIN + 3, "SIGSEGV": signal.SIGSEGV,
}

# Shift held over 3,000,000 presses of Left: about nine minutes of keys.
LONG_SEND = "{SHIFT}{LEFT 3000000}"
# Waited for the end after the signal: far below the send's length, and
# generous for a loaded machine.
LONG_SEND_END_WITHIN = 10


def store_sequences():
    sequences = {
        "LeftPedalMemory1": CHORD, "ReleaseLeftPedalMemory1": "",
        "CenterPedalMemory1": LAYOUT_TEXT, "ReleaseCenterPedalMemory1": "",
        "RightPedalMemory1": SPARE, "ReleaseRightPedalMemory1": "",
    }
    for field, value in sequences.items():
        set_stored(field, value)
    for pedal in ("Left", "Center", "Right"):
        set_stored(pedal + "PedalPressedRepeat1", "False")


def press(pedal, bits, rec, count):
    """A press and release of one pedal; the key lines the recorder saw."""
    pedal.report(bits)
    rec.wait_lines(count)
    pedal.report(0)
    return rec.settle()


def bind_spare_keys(pedal, what):
    """The right pedal's keys: F13, Help and {PRTSC}, which is not Print Screen."""
    rec = Recorder()
    got = press(pedal, RIGHT, rec, 6)
    rec.stop()
    names = [k for k, _ in presses(got)]
    check(names == ["F13", "Help", "F35"], "%s: {F13}{HELP}{PRTSC} arrive as F13, Help, F35: %s" % (what, names))
    check("Print" not in " ".join(got), "%s: {PRTSC} is no Print Screen" % what)


def alt_is_down(keystate):
    return any(name == "Alt_L" for _, name in keys_down(keystate))


def chord_in_its_pause(pedal, keystate, what):
    """Presses the left pedal and returns once Alt is down in the X server."""
    pedal.report(LEFT)
    pressed = time.monotonic()
    down = wait_for(lambda: alt_is_down(keystate), ALT_SEEN_WITHIN, step=0.02)
    log("%s: Alt down %.2f s after the press" % (what, time.monotonic() - pressed))
    return check(down, "%s: the chord holds Alt" % what)


def after_end(keystate, map_before, what):
    down = keys_down(keystate)
    check(down == [], "%s: no key is down in the X server afterwards: %s" % (what, down))
    check(keyboard_map(keystate) == map_before, "%s: the keyboard map is as before the start" % what)


def layouts_and_sigterm(program, work, keystate):
    map_before = keyboard_map(keystate)
    pedal = PedalPipe(os.path.join(work, "pedal-layouts"))
    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    try:
        check(e2e.answer_box("Korvalinth - Welcome", timeout=20), "first run: the welcome box")
        check(bool(p.window("frmMain", 10)), "the main window is there")
        if not check(pedal.open(), "the program reads the pedal node"):
            return
        # The layout changes under the running program.
        for layout, expected in LAYOUT_KEYS.items():
            if not check(set_layout(layout), "setxkbmap -layout %s" % layout):
                continue
            rec = Recorder(title="keys e2e " + layout)
            got = press(pedal, CENTER, rec, 2 * len(expected))
            rec.stop()
            check(presses(got) == [(k, 0) for k in expected],
                  "%s: the memory's characters arrive as their keys: %s" % (layout, presses(got)))
            check(keys_down(keystate) == [], "%s: no key stays down" % layout)
        check(set_layout("us"), "back to the US layout")
        check(keyboard_map(keystate) == map_before, "the US map is the map of the start")

        bind_spare_keys(pedal, "SIGTERM run")
        check(keyboard_map(keystate) != map_before, "spare keycodes are bound while the program runs")
        if chord_in_its_pause(pedal, keystate, "SIGTERM"):
            p.p.send_signal(signal.SIGTERM)
        status = p.wait(10)
        check(status == -signal.SIGTERM, "SIGTERM ends the program by that signal (status %s)" % status)
        after_end(keystate, map_before, "SIGTERM")
    finally:
        pedal.close()
        p.stop()


def end_during_chord(program, work, keystate, how):
    pedal = PedalPipe(os.path.join(work, "pedal-" + how.replace(" ", "-")))
    # Each end starts clean, or a key left down before would hide what this one leaves.
    check(keys_down(keystate) == [], "%s: no key is down before the start" % how)
    map_before = keyboard_map(keystate)
    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    try:
        main = p.window("frmMain", 20)
        check(bool(main), "%s: the main window is there" % how)
        if not check(pedal.open(), "%s: the program reads the pedal node" % how):
            return
        bind_spare_keys(pedal, how)
        if how == "exit question":
            expected = 0
            if chord_in_its_pause(pedal, keystate, how) and main:
                e2e.wm_close(main)
                box = wait_for(lambda: visible_windows("^Korvalinth - Exit$"), 5)
                check(bool(box), "the exit question is asked during the chord's pause")
                check(alt_is_down(keystate), "Alt is still down while the question is open")
                if box:
                    screenshot("exit-question-during-chord")
                    # Sent to the box, not typed: xdotool types a key with the
                    # modifiers held and lets go of them afterwards, Alt too.
                    # Return would be Alt+Return, which presses no default
                    # button; space presses the focused Yes.
                    e2e.run("xdotool", "key", "--window", str(box[0]), "space")
        else:
            sig = ENDING_SIGNALS[how]
            expected = -sig
            if chord_in_its_pause(pedal, keystate, how):
                p.p.send_signal(sig)
        status = p.wait(10)
        check(status == expected, "%s ends the program (status %s)" % (how, status))
        after_end(keystate, map_before, how)
    finally:
        pedal.close()
        p.stop()


# Sent twice back to back, as `kill -HUP P; kill -HUP P` or a double Ctrl+C:
# the first lets go of the keys and ends the program, the second changes
# nothing. Several rounds each: where the second lands, before the first is
# served or in its letting go, differs from round to round.
TWICE = {"SIGHUP twice": signal.SIGHUP, "SIGTERM twice": signal.SIGTERM}
TWICE_ROUNDS = 4


def still_pending(pid, sig):
    """Whether sig waits for the process to take it, as /proc tells."""
    try:
        with open("/proc/%d/status" % pid) as f:
            masks = [line.split()[1] for line in f if line.startswith(("SigPnd:", "ShdPnd:"))]
    except OSError:
        return False
    return any(int(m, 16) & (1 << (sig - 1)) for m in masks)


def twice_during_chord(program, work, keystate, how, sig, apart):
    """apart: the second once the first is taken; sent while the first is
    still pending, the kernel merges the two into one."""
    pedal = PedalPipe(os.path.join(work, "pedal-" + "".join(c if c.isalnum() else "-" for c in how)))
    check(keys_down(keystate) == [], "%s: no key is down before the start" % how)
    map_before = keyboard_map(keystate)
    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    try:
        check(bool(p.window("frmMain", 20)), "%s: the main window is there" % how)
        if not check(pedal.open(), "%s: the program reads the pedal node" % how):
            return
        bind_spare_keys(pedal, how)
        if chord_in_its_pause(pedal, keystate, how):
            os.kill(p.pid, sig)
            if apart:
                wait_for(lambda: not still_pending(p.pid, sig), 10, step=0)
            os.kill(p.pid, sig)
        status = p.wait(10)
        check(status == -sig, "%s ends the program by that signal (status %s)" % (how, status))
        after_end(keystate, map_before, how)
        # What a failed round left down would spoil the rounds after it.
        for _, name in keys_down(keystate):
            e2e.run("xdotool", "keyup", name)
    finally:
        pedal.close()
        p.stop()


def shift_is_down(keystate):
    return any(name == "Shift_L" for _, name in keys_down(keystate))


def sigterm_during_long_send(program, work, keystate):
    check(keys_down(keystate) == [], "long send: no key is down before the start")
    map_before = keyboard_map(keystate)
    set_stored("LeftPedalMemory1", LONG_SEND)
    pedal = PedalPipe(os.path.join(work, "pedal-long-send"))
    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    try:
        check(bool(p.window("frmMain", 20)), "long send: the main window is there")
        if not check(pedal.open(), "long send: the program reads the pedal node"):
            return
        pedal.report(LEFT)
        if not check(wait_for(lambda: shift_is_down(keystate), 5, step=0.02), "long send: Shift is held"):
            return
        p.p.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        status = p.wait(LONG_SEND_END_WITHIN)
        if status is not None:
            log("long send: ended %.2f s after SIGTERM" % (time.monotonic() - sent))
        check(status == -signal.SIGTERM, "long send: SIGTERM ends the program in the send (status %s)" % status)
        if status is None:
            p.stop()
            e2e.run("xdotool", "keyup", "Shift_L", "Left")  # what the program left down, for the tests after
        after_end(keystate, map_before, "long send")
    finally:
        set_stored("LeftPedalMemory1", CHORD)
        pedal.close()
        p.stop()


# A count typed wrong: 2,000,000,000 presses of Left, about a hundred hours.
RUNAWAY_SEND = "{SHIFT}{LEFT 2000000000}"
# Left presses the recorder must have seen before the close box: the send is well under way.
RUNAWAY_UNDER_WAY = 2000


def close_box_during_runaway_send(program, work, keystate):
    """The close box in the middle of a send nobody would wait for: the exit question comes within
    seconds, and Yes ends the program with nothing left down."""
    what = "runaway send"
    check(keys_down(keystate) == [], "%s: no key is down before the start" % what)
    map_before = keyboard_map(keystate)
    set_stored("LeftPedalMemory1", RUNAWAY_SEND)
    pedal = PedalPipe(os.path.join(work, "pedal-runaway-send"))
    p = Program(program, dict(os.environ, OSTRIVAN_DEVICES=pedal.path))
    rec = None
    try:
        main = p.window("frmMain", 20)
        if not check(bool(main) and pedal.open(), "%s: the main window is there and reads the pedal" % what):
            return
        rec = Recorder()
        pedal.report(LEFT)
        lefts = lambda: sum(1 for k, _ in presses(rec.read_lines()) if k == "Left")  # noqa: E731
        if not check(wait_for(lambda: lefts() >= RUNAWAY_UNDER_WAY, 60, step=0.05) and shift_is_down(keystate),
                     "%s: Shift is held and Left keeps coming (%d so far)" % (what, lefts())):
            return
        e2e.wm_close(main)
        asked = time.monotonic()
        box = wait_for(lambda: visible_windows("^Korvalinth - Exit$"), 5)
        check(bool(box), "%s: the close box asks the exit question within 5 s" % what)
        if not box:
            return
        log("%s: the question came %.2f s after the close box" % (what, time.monotonic() - asked))
        check(shift_is_down(keystate), "%s: Shift is still down while the question is open" % what)
        screenshot("exit-question-during-runaway-send")
        # Sent to the box, not typed: xdotool would let go of the Shift the send holds.
        e2e.run("xdotool", "key", "--window", str(box[0]), "space")
        status = p.wait(10)
        check(status == 0, "%s: Yes ends the program (status %s)" % (what, status))
        after_end(keystate, map_before, what)
    finally:
        if rec:
            rec.stop()
        set_stored("LeftPedalMemory1", CHORD)
        pedal.close()
        p.stop()
        for _, name in keys_down(keystate):
            e2e.run("xdotool", "keyup", name)  # what a failure left down, for the tests after


def main():
    args = parse_args(lambda ap: ap.add_argument("--keystate", required=True))
    program = e2e.install()
    if not program:
        return finish()
    store_sequences()
    work = e2e.work_dir("e2e-keys-work")
    check(keys_down(args.keystate) == [], "SIGTERM: no key is down before the start")
    layouts_and_sigterm(program, work, args.keystate)
    # The signals that dump core leave no core file behind.
    resource.setrlimit(resource.RLIMIT_CORE, (1, 1))  # 1, not 0: a core helper the kernel pipes to skips only then
    for how in list(ENDING_SIGNALS) + ["exit question"]:
        log("--- ending by %s during the chord" % how)
        end_during_chord(program, work, args.keystate, how)
    for how, sig in TWICE.items():
        for n in range(1, TWICE_ROUNDS + 1):
            apart = n % 2 == 0
            label = "%s (round %d%s)" % (how, n, ", the second once the first is taken" if apart else "")
            log("--- %s during the chord" % label)
            twice_during_chord(program, work, args.keystate, label, sig, apart)
    log("--- SIGTERM during a long send")
    sigterm_during_long_send(program, work, args.keystate)
    log("--- the close box during a runaway send")
    close_box_during_runaway_send(program, work, args.keystate)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
