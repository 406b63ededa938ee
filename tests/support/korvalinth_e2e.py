"""What the end-to-end tests of the installed program share.

Checks that log and count, waits, the X tools (xdotool, xprop, xwininfo), the
window manager's view of a window, screenshots, the key-recording X client, and
installing and starting the program. Each test script imports this module from
tests/support and reads its own arguments with `parse_args`.
"""
import argparse
import os
import re
import shutil
import subprocess
import time

args = None
failures = []


def log(msg):
    print(msg, flush=True)


def check(cond, what):
    if cond:
        log("ok: " + what)
    else:
        log("FAIL: " + what)
        failures.append(what)
    return cond


def finish():
    """The script's exit status: 1 when any check failed."""
    if failures:
        log("%d checks failed:" % len(failures))
        for f in failures:
            log("  - " + f)
        return 1
    return 0


def wait_for(pred, timeout, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def parse_args(extra=None):
    """--build, --install-dir, --recorder and --shots, plus what `extra(parser)` adds."""
    global args
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--install-dir", required=True)
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--shots", required=True)
    if extra:
        extra(ap)
    args = ap.parse_args()
    return args


# --- X tools ---------------------------------------------------------------

def run(*cmd, timeout=20):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=timeout)


def xdo(*a):
    return run("xdotool", *a).stdout.split()


def visible_windows(name):
    return xdo("search", "--onlyvisible", "--name", name)


def all_windows(name, pid=None):
    """Every window with a matching name, mapped or not (oldest first)."""
    extra = ["--pid", str(pid)] if pid else []
    return xdo("search", *extra, "--name", name)


def xprop(win, prop):
    r = run("xprop", "-id", str(win), prop)
    return r.stdout if r.returncode == 0 else ""


def window_role(win):
    m = re.search(r'WM_WINDOW_ROLE\(STRING\) = "([^"]*)"', xprop(win, "WM_WINDOW_ROLE"))
    return m.group(1) if m else None


def window_by_role(role, pid=None, name=".*"):
    """The program's window whose WM_WINDOW_ROLE is role (the window's class name)."""
    for w in all_windows(name, pid):
        if window_role(w) == role:
            return w
    return None


def wm_state(win):
    """ICCCM WM_STATE as the window manager set it: "Normal", "Iconic", "Withdrawn" or None."""
    m = re.search(r"window state: (\w+)", xprop(win, "WM_STATE"))
    return m.group(1) if m else None


def net_wm_state(win):
    """The atoms of _NET_WM_STATE, without their prefix: {"HIDDEN", "SKIP_TASKBAR", ...}."""
    out = xprop(win, "_NET_WM_STATE")
    if "=" not in out:
        return set()
    return {a.strip().replace("_NET_WM_STATE_", "") for a in out.split("=", 1)[1].split(",") if a.strip()}


def allowed_actions(win):
    """_NET_WM_ALLOWED_ACTIONS without their prefix: {"MOVE", "MINIMIZE", "CLOSE", ...}."""
    out = xprop(win, "_NET_WM_ALLOWED_ACTIONS")
    if "=" not in out:
        return set()
    return {a.strip().replace("_NET_WM_ACTION_", "") for a in out.split("=", 1)[1].split(",") if a.strip()}


def map_state(win):
    """xwininfo's Map State: "IsViewable", "IsUnMapped" or "IsUnviewable"."""
    m = re.search(r"Map State: (\w+)", run("xwininfo", "-id", str(win)).stdout)
    return m.group(1) if m else None


def frame_extents(win):
    """_NET_FRAME_EXTENTS as the window manager set it: (left, right, top, bottom), or None."""
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", xprop(win, "_NET_FRAME_EXTENTS"))
    return tuple(int(v) for v in m.groups()) if m else None


def client_geometry(win):
    """(x, y, width, height) of the window itself, without a frame, on the root."""
    out = run("xwininfo", "-id", str(win)).stdout

    def num(key):
        m = re.search(key + r":\s+(-?\d+)", out)
        return int(m.group(1)) if m else None
    return num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height")


def outer_geometry(win):
    """(x, y, width, height) of the window and the frame the window manager reports around it."""
    x, y, w, h = client_geometry(win)
    ext = frame_extents(win)
    if None in (x, y, w, h) or ext is None:
        return None
    left, right, top, bottom = ext
    return x - left, y - top, w + left + right, h + top + bottom


def screen_size():
    m = re.search(r"Width:\s+(\d+).*?Height:\s+(\d+)", run("xwininfo", "-root").stdout, re.S)
    return (int(m.group(1)), int(m.group(2))) if m else None


def is_normal_and_mapped(win):
    return wm_state(win) == "Normal" and map_state(win) == "IsViewable" and "HIDDEN" not in net_wm_state(win)


def is_iconic(win):
    return wm_state(win) == "Iconic" and map_state(win) != "IsViewable"


def is_withdrawn(win):
    """Hidden by the program: unmapped, and no longer iconic or normal for the window manager."""
    return map_state(win) == "IsUnMapped" and wm_state(win) in (None, "Withdrawn")


def describe(win):
    return "WM_STATE %s, map %s, _NET_WM_STATE %s" % (wm_state(win), map_state(win), sorted(net_wm_state(win)))


def activate(win):
    """A task-bar click: _NET_ACTIVE_WINDOW to the window manager, which de-iconifies; returns once
    the window manager's restore animation has ended (a click during it reaches nothing)."""
    run("xdotool", "windowactivate", "--sync", str(win))
    wait_for(lambda: frame_settled(win), 2, step=0.02)


def frame_of(win):
    """The top-level window that holds win: its window manager's frame, or win itself."""
    w = str(win)
    for _ in range(10):
        m = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?",
                      run("xwininfo", "-tree", "-id", w).stdout)
        if not m or m.group(2):
            return w
        w = m.group(1)
    return w


def frame_settled(win):
    """Whether the frame around win is as large as the window and its frame extents."""
    outer = outer_geometry(win)
    return outer is not None and client_geometry(frame_of(win)) == outer


def minimize(win):
    run("xdotool", "windowminimize", "--sync", str(win))


def wm_close(win):
    """The close box: WM_DELETE_WINDOW through the window manager."""
    run("wmctrl", "-i", "-c", hex(int(win)))


def pointer():
    """Where the pointer is on the root: (x, y)."""
    loc = dict(kv.split("=", 1) for kv in run("xdotool", "getmouselocation", "--shell").stdout.split() if "=" in kv)
    return int(loc.get("X", -1)), int(loc.get("Y", -1))


def click_at(x, y):
    """A click at (x, y) on the root."""
    # --sync waits for the pointer to move, for 15 s when it is there already.
    sync = [] if pointer() == (x, y) else ["--sync"]
    run("xdotool", "mousemove", *sync, str(x), str(y), "click", "1")


def click_in(win, x, y):
    """A click at (x, y) inside the client area of win."""
    gx, gy, _, _ = client_geometry(win)
    click_at(gx + x, gy + y)


def key(*keys, win=None):
    if win:
        activate(win)
    run("xdotool", "key", *keys)


def screenshot(name):
    os.makedirs(args.shots, exist_ok=True)
    path = os.path.join(args.shots, name + ".png")
    run("import", "-window", "root", path)
    log("screenshot: " + path)
    return path


# --- the program -----------------------------------------------------------

def inside(path, folder):
    """Whether path lies strictly inside folder, links resolved."""
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return os.path.commonpath([path, folder]) == folder and path != folder


def install():
    """Installs the build into --install-dir afresh; returns the program's path or None."""
    # The folder is wiped first: only ever one of the build's own, never a user's installation.
    if not check(inside(args.install_dir, args.build),
                 "the install folder %s lies inside the build folder %s" % (args.install_dir, args.build)):
        return None
    shutil.rmtree(args.install_dir, ignore_errors=True)
    r = run("cmake", "--install", args.build, timeout=120)
    if not check(r.returncode == 0, "cmake --install into the test's install folder"):
        log(r.stdout + r.stderr)
        return None
    return os.path.join(args.install_dir, "korvalinth")


def work_dir(name):
    work = os.path.join(args.build, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return work


def in_install(*parts):
    return os.path.join(args.install_dir, *parts)


def sqlite(sql, db=None):
    r = run("sqlite3", db or in_install("Korvalinth.mdb"), sql)
    return r.stdout.strip()


def stored(field):
    return sqlite('SELECT "%s" FROM GeneralSettings LIMIT 1' % field)


def set_stored(field, value, db=None):
    sqlite("UPDATE GeneralSettings SET \"%s\" = '%s'" % (field, value.replace("'", "''")), db)


class Program:
    """The installed program, started with env; output collected for the log."""

    def __init__(self, path, env=None):
        self.p = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.pid = self.p.pid

    def window(self, role, timeout=10):
        return wait_for(lambda: window_by_role(role, self.pid), timeout)

    def wait(self, timeout):
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()
        out = self.p.stdout.read() if self.p.stdout else ""
        if out.strip():
            log("program output:\n" + out)


def answer_box(title, keys=("Return",), timeout=10):
    """Waits for a message box titled title, answers it with keys; returns whether it came."""
    box = wait_for(lambda: visible_windows("^" + re.escape(title) + "$"), timeout)
    if not box:
        return False
    activate(box[0])
    run("xdotool", "key", *keys)
    return True


class Recorder:
    """The key-recording X client: takes the focus and prints each key event it gets."""

    def __init__(self, path=None, title="e2e recorder", seconds=120):
        self.p = subprocess.Popen([path or args.recorder, title, str(seconds)], stdout=subprocess.PIPE, text=True,
                                  bufsize=1)
        os.set_blocking(self.p.stdout.fileno(), False)
        self.buf = ""
        self.lines = []
        if not wait_for(lambda: "READY" in self.read_lines(), 20):
            raise RuntimeError("recorder never held the focus")
        self.lines = []

    def read_lines(self):
        try:
            chunk = self.p.stdout.read()
        except (BlockingIOError, TypeError):
            chunk = None
        if chunk:
            self.buf += chunk
        while "\n" in self.buf:
            line, self.buf = self.buf.split("\n", 1)
            self.lines.append(line.strip())
        return self.lines

    def wait_lines(self, count, timeout=5):
        wait_for(lambda: len(self.read_lines()) >= count, timeout)
        return list(self.lines)

    def settle(self, quiet=0.6, timeout=5):
        """Collects until nothing new has come for `quiet` seconds."""
        end = time.monotonic() + timeout
        last = len(self.read_lines())
        calm = time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.05)
            n = len(self.read_lines())
            if n != last:
                last, calm = n, time.monotonic()
            elif time.monotonic() - calm >= quiet:
                break
        return list(self.lines)

    def clear(self):
        self.read_lines()
        self.lines = []

    def stop(self):
        self.p.terminate()
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.p.kill()


def presses(lines):
    """(key name, modifier state) of each press line the recorder printed."""
    out = []
    for line in lines:
        parts = line.split()
        if len(parts) == 3 and parts[0] == "press":
            out.append((parts[1], int(parts[2], 16)))
    return out


def wait_for_box(title, timeout=10):
    """The first visible window titled exactly title, or None."""
    found = wait_for(lambda: visible_windows("^" + re.escape(title) + "$"), timeout)
    return found[0] if found else None


def motif_functions(win):
    """The functions the window asks its window manager for in _MOTIF_WM_HINTS (None when it asks
    nothing of them); MWM_FUNC_CLOSE is 0x20."""
    m = re.search(r"=\s*(0x[0-9a-f]+|\d+),\s*(0x[0-9a-f]+|\d+)", xprop(win, "_MOTIF_WM_HINTS"))
    if not m or not int(m.group(1), 0) & 0x1:
        return None
    return int(m.group(2), 0)

def click_twips(win, x, y, area):
    """A click at (x, y) twips in the part of win's client area below its menu bar,
    which is area = (width, height) twips wide and high; the window's width gives the scale."""
    out = run("xwininfo", "-id", str(win)).stdout
    width = int(re.search(r"Width:\s+(\d+)", out).group(1))
    height = int(re.search(r"Height:\s+(\d+)", out).group(1))
    per_twip = width / float(area[0])
    menu_bar = height - int(round(area[1] * per_twip))
    # click_in waits for the pointer to move, which never happens if it is there already.
    run("xdotool", "mousemove", "0", "0")
    click_in(win, int(round(x * per_twip)), menu_bar + int(round(y * per_twip)))

# --- the X server's key state and keyboard map -----------------------------

def keys_down(keystate):
    """(keycode, keysym name) of every key the X server holds down now; keystate is tests/support/xkeystate."""
    r = run(keystate, "down")
    if r.returncode != 0:
        raise RuntimeError("xkeystate down failed: " + r.stderr)
    return [(int(code), name) for code, name in (line.split() for line in r.stdout.splitlines() if line.strip())]


def keyboard_map(keystate):
    """The X server's core keyboard map, one line of keysyms per keycode."""
    r = run(keystate, "map")
    if r.returncode != 0:
        raise RuntimeError("xkeystate map failed: " + r.stderr)
    return r.stdout.splitlines()


def set_layout(layout):
    """Switches the X server's keyboard layout (setxkbmap -layout); True when it took."""
    return run("setxkbmap", "-layout", layout).returncode == 0


class PedalPipe:
    """A stand-in pedal node that the companion library reads (OSTRIVAN_DEVICES): make it before the
    program starts, open() it once the program holds its reading end, then send reports."""

    def __init__(self, path):
        self.path = path
        self.fd = None
        if not os.path.exists(path):
            os.mkfifo(path)

    def open(self, timeout=15):
        """Opens the writing end; False when the program did not open the node within timeout."""
        def opened():
            try:
                self.fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                return True
            except OSError:  # no reader yet
                return False
        return bool(wait_for(opened, timeout))

    def report(self, bits):
        """One pedal report: 1 left, 2 center, 4 right, 0 all up."""
        os.write(self.fd, bytes([0, bits]))

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

# --- what a window shows ----------------------------------------------------

def capture(win, name):
    """A PNG of the window's own contents, without the frame; returns its path."""
    os.makedirs(args.shots, exist_ok=True)
    path = os.path.join(args.shots, name + ".png")
    run("import", "-window", str(win), path)
    return path


def colour_box(png, rgb):
    """(x, y, width, height) around the pixels of exactly that colour ("#FFFFC0"), or None."""
    mask = [png, "-fill", "black", "+opaque", rgb, "-fill", "white", "-opaque", rgb]
    if run("convert", *mask, "-format", "%[fx:maxima.r]", "info:").stdout.strip() in ("", "0"):
        return None
    m = re.match(r"(\d+) (\d+) \+?(-?\d+) \+?(-?\d+)",
                 run("convert", *mask, "-trim", "-format", "%w %h %X %Y", "info:").stdout.strip())
    if not m:
        return None
    w, h, x, y = (int(v) for v in m.groups())
    return x, y, w, h


def dark_runs(png, x, y, width, height, dark=200, gap=2):
    """The runs [first, last] of columns in the strip that hold a pixel darker than
    `dark` (grey 0 to 255), runs closer than `gap` columns joined: the words of a menu bar."""
    out = run("convert", png, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-colorspace", "Gray",
              "-depth", "8", "txt:-").stdout
    darkest = [255] * width
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+):.*gray\((\d+)", line)
        if m and int(m.group(1)) < width:
            darkest[int(m.group(1))] = min(darkest[int(m.group(1))], int(m.group(3)))
    runs = []
    for col, value in enumerate(darkest):
        if value < dark:
            if runs and col - runs[-1][1] <= gap + 1:
                runs[-1][1] = col
            else:
                runs.append([col, col])
    return runs

# --- waiting for what the program shows -------------------------------------

def override_redirect(win):
    return "Override Redirect State: yes" in run("xwininfo", "-id", str(win)).stdout


def menu_popups(pid):
    """The program's mapped pop-up menus: its override-redirect windows (Qt gives a menu shown again
    the window type NORMAL, so the type says nothing)."""
    return [w for w in xdo("search", "--onlyvisible", "--pid", str(pid)) if override_redirect(w)]


def menu_bar_words(win, name):
    """The words of the window's menu bar, as column runs of its top strip; none before the bar is
    painted, while its left edge is not yet the bar's light background."""
    words = dark_runs(capture(win, name), 0, 0, 1000, 11, dark=225)
    return words if words and words[0][0] > 0 else []


def walk_menu(win, pid, keys, timeout=10):
    """Clicks the first entry of win's menu bar once the bar is painted, and sends keys once its
    pop-up menu is mapped; False (nothing sent) when the bar or the pop-up never came."""
    words = wait_for(lambda: menu_bar_words(win, "find-menu-bar"), timeout)
    if not words:
        log("the menu bar of %s is not painted" % win)
        return False
    click_in(win, (words[0][0] + words[0][1]) // 2, 5)
    if not wait_for(lambda: menu_popups(pid), timeout):
        log("no pop-up menu came for the click on the menu bar of %s" % win)
        return False
    run("xdotool", "key", *keys)
    return True


# The Toolbox button's face while it is enabled, and while a held pedal disables it.
TOOLBOX_ENABLED, TOOLBOX_DISABLED = "#FFFFC0", "#E8E8D0"


def toolbox_button(main):
    """The centre of the main window's Toolbox button, pale yellow while enabled, within the window;
    None before the window has painted it so."""
    box = colour_box(capture(main, "find-toolbox-button"), TOOLBOX_ENABLED)
    return (box[0] + box[2] // 2, box[1] + box[3] // 2) if box else None


def focused_window():
    """The X server's input focus: the top-level window that holds it, or None."""
    out = run("xdotool", "getwindowfocus").stdout.split()
    return out[0] if out else None

