"""What the end-to-end tests of the installed program share.

Checks that log and count, waits, the X tools (xdotool, the window tree read in one query), the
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
    """--build, --install-dir, --recorder, --shots, --xwindows and --roundtrip, plus what `extra(parser)` adds."""
    global args
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--install-dir", required=True)
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--shots", required=True)
    ap.add_argument("--xwindows", required=True)
    ap.add_argument("--roundtrip", required=True)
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


def window_tree():
    """One reading of the whole window tree (tests/support/xwindows): the root's fields and
    {window id: its fields}, each field as xwindows prints it."""
    root, wins = {}, {}
    for line in run(args.xwindows).stdout.splitlines():
        kind, *pairs = line.split("\t")
        fields = dict(p.split("=", 1) for p in pairs if "=" in p)
        if kind == "root":
            root = fields
        elif kind == "window":
            wins[int(fields["id"], 16)] = fields
    return root, wins


def window_info(win):
    """The fields of one window from one reading of the tree, or {} when it is gone."""
    return window_tree()[1].get(int(str(win), 0), {})


def atoms(text):
    return {a for a in text.split(",") if a}


def numbers(text):
    return tuple(int(v) for v in text.split(",") if v)


def window_role(win):
    return window_info(win).get("role") or None


def window_by_role(role, pid=None, name=".*"):
    """The program's window whose WM_WINDOW_ROLE is role (the window's class name)."""
    for w, f in sorted(window_tree()[1].items()):
        if f.get("role") == role and (pid is None or f.get("pid") == str(pid)) and re.search(name, f.get("name", "")):
            return str(w)
    return None


def wm_state(win, info=None):
    """ICCCM WM_STATE as the window manager set it: "Normal", "Iconic", "Withdrawn" or None."""
    return (info if info is not None else window_info(win)).get("wm_state") or None


def net_wm_state(win, info=None):
    """The atoms of _NET_WM_STATE, without their prefix: {"HIDDEN", "SKIP_TASKBAR", ...}."""
    return atoms((info if info is not None else window_info(win)).get("net_state", ""))


def allowed_actions(win):
    """_NET_WM_ALLOWED_ACTIONS without their prefix: {"MOVE", "MINIMIZE", "CLOSE", ...}."""
    return atoms(window_info(win).get("actions", ""))


def map_state(win, info=None):
    """Map State: "IsViewable", "IsUnMapped" or "IsUnviewable"."""
    return (info if info is not None else window_info(win)).get("map")


def frame_extents(win, info=None):
    """_NET_FRAME_EXTENTS as the window manager set it: (left, right, top, bottom), or None."""
    ext = numbers((info if info is not None else window_info(win)).get("extents", ""))
    return ext if len(ext) == 4 else None


def client_geometry(win, info=None):
    """(x, y, width, height) of the window itself, without a frame, on the root."""
    geo = numbers((info if info is not None else window_info(win)).get("geo", ""))
    return geo if len(geo) == 4 else (None, None, None, None)


def outer_geometry(win, info=None):
    """(x, y, width, height) of the window and its frame: the one _NET_FRAME_EXTENTS names, or where
    the window manager sets none (twm), its frame window, border included."""
    info = info if info is not None else window_info(win)
    x, y, w, h = client_geometry(win, info)
    if None in (x, y, w, h):
        return None
    ext = frame_extents(win, info)
    if ext is not None:
        left, right, top, bottom = ext
        return x - left, y - top, w + left + right, h + top + bottom
    top = info.get("top", "").split(",")
    if len(top) != 6 or int(top[0], 16) == int(str(win), 0):
        return None
    fx, fy, fw, fh, border = (int(v) for v in top[1:])
    return fx, fy, fw + 2 * border, fh + 2 * border


def screen_size():
    m = re.search(r"Width:\s+(\d+).*?Height:\s+(\d+)", run("xwininfo", "-root").stdout, re.S)
    return (int(m.group(1)), int(m.group(2))) if m else None


def program_caught_up(win):
    """Whether the program that owns win answers a ping sent now (tests/support/xroundtrip): it is
    back in its event loop, past what it was doing when the ping came, and has sent the X server
    all that asked for."""
    return run(args.roundtrip, "program", str(win)).returncode == 0


def wm_caught_up():
    """Whether the window manager answers a request sent now: it has handled all it was sent before."""
    return run(args.roundtrip, "wm").returncode == 0


# What the main thread of a process sleeps in, by machine: nanosleep and clock_nanosleep.
SLEEP_CALLS = {"x86_64": {35, 230}, "aarch64": {101, 115}}


def waiting_for_a_lock(pid):
    """Whether the program's main thread sleeps in its wait for another program's lock on the
    settings database: it sleeps nowhere else (its event loop polls)."""
    try:
        with open("/proc/%d/syscall" % int(pid)) as f:
            call = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return False
    return call in SLEEP_CALLS.get(os.uname().machine, set())


def settled(win):
    """The window manager, the program that owns win and the manager again have caught up: what
    either asked of the other before now has been done, also what the program did in answer."""
    return wm_caught_up() and program_caught_up(win) and wm_caught_up()


def is_normal_and_mapped(win):
    info = window_info(win)
    return (wm_state(win, info) == "Normal" and map_state(win, info) == "IsViewable"
            and "HIDDEN" not in net_wm_state(win, info))


def is_iconic(win):
    info = window_info(win)
    return wm_state(win, info) == "Iconic" and map_state(win, info) != "IsViewable"


def is_withdrawn(win):
    """Hidden by the program: unmapped, and no longer iconic or normal for the window manager."""
    info = window_info(win)
    return map_state(win, info) == "IsUnMapped" and wm_state(win, info) in (None, "Withdrawn")


def describe(win):
    info = window_info(win)
    return "WM_STATE %s, map %s, _NET_WM_STATE %s" % (wm_state(win, info), map_state(win, info),
                                                      sorted(net_wm_state(win, info)))


def activate(win):
    """A task-bar click: _NET_ACTIVE_WINDOW to the window manager, which de-iconifies; returns once
    the window manager's restore animation has ended (a click during it reaches nothing)."""
    run("xdotool", "windowactivate", "--sync", str(win))
    wait_for(lambda: frame_settled(win), 2, step=0.02)


def frame_of(win, info=None):
    """The top-level window that holds win: its window manager's frame, or win itself."""
    top = (info if info is not None else window_info(win)).get("top", "").split(",")
    return str(int(top[0], 16)) if len(top) == 6 else str(win)


def frame_settled(win):
    """Whether the frame around win is as large as the window and its frame extents."""
    info = window_info(win)
    outer = outer_geometry(win, info)
    top = numbers(",".join(info.get("top", "").split(",")[1:5]))
    return outer is not None and top == outer


def steady(win, quiet=0.3, timeout=5):
    """Waits until win is framed and has not moved or changed size for `quiet` seconds (a restore,
    or a frame told late, can still move it); returns whether it came to rest."""
    end = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < end:
        geo = client_geometry(win) if frame_settled(win) else None
        if geo != last:
            last, since = geo, time.monotonic()
        elif geo is not None and time.monotonic() - since >= quiet:
            return True
        time.sleep(0.05)
    return False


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


def start_twm(work):
    """twm, which sets no EWMH properties, started with a configuration in work; its process, or
    None (and a failed check) when it does not come up."""
    rc = os.path.join(work, "twmrc")
    with open(rc, "w") as f:
        # Xvfb has the built-in font "fixed" only.
        f.write('RandomPlacement\nUsePPosition "on"\nNoGrabServer\n')
        f.write("".join('%sFont "fixed"\n' % k for k in ("Title", "Resize", "Menu", "Icon", "IconManager")))
    wm = subprocess.Popen(["twm", "-f", rc], env=dict(os.environ, LC_ALL="C"), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)

    def root_children():
        return re.findall(r"^\s+(0x[0-9a-f]+) ", run("xwininfo", "-root", "-children").stdout, re.M)
    # twm makes its own windows on the root once it has taken the root over.
    wait_for(lambda: wm.poll() is not None or root_children(), 10)
    if not check(wm.poll() is None, "twm runs"):
        return None
    return wm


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
    nothing of them): MWM_FUNC_RESIZE 0x2, MOVE 0x4, MINIMIZE 0x8, MAXIMIZE 0x10, CLOSE 0x20."""
    motif = numbers(window_info(win).get("motif", ""))
    if len(motif) < 2 or not motif[0] & 0x1:
        return None
    return motif[1]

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

def menu_popups(pid):
    """The program's mapped pop-up menus: its override-redirect windows (Qt gives a menu shown again
    the window type NORMAL, so the type says nothing)."""
    return [str(w) for w, f in window_tree()[1].items()
            if f.get("pid") == str(pid) and f.get("map") == "IsViewable" and f.get("override") == "1"]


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
    steady(win)
    click_in(win, (words[0][0] + words[0][1]) // 2, 5)
    if not wait_for(lambda: menu_popups(pid), timeout):
        log("no pop-up menu came for the click on the menu bar of %s" % win)
        return False
    run("xdotool", "key", *keys)
    return True


def task_bar():
    """The tasks on tint2's panel as it draws them: (left, right) of each task button, in root
    pixels, left to right, and the index of the active one (None when none is). A task button is
    a run of the task background across the panel's third row; the active task's is orange."""
    panel = next((f for f in window_tree()[1].values() if f.get("name") == "tint2" and f.get("map") == "IsViewable"),
                 None)
    if not panel:
        return [], None
    x, y, w, h = numbers(panel["geo"])
    os.makedirs(args.shots, exist_ok=True)
    shot = os.path.join(args.shots, "find-task-bar.png")
    run("import", "-window", "root", "-crop", "%dx1+%d+%d" % (w, x, y + 2), "+repage", shot)
    out = run("convert", shot, "-depth", "8", "txt:-").stdout
    pixels = []
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),\d+:\s*\((\d+),(\d+),(\d+)", line)
        if m:
            pixels.append(tuple(int(v) for v in m.groups()[1:]))
    tasks, active, start = [], None, None
    for col, (r, g, b) in enumerate(pixels + [(0, 0, 0)]):
        lit = max(r, g, b) > 12
        if lit and start is None:
            start = col
        elif not lit and start is not None:
            if col - start >= 60:  # narrower runs are the launcher, the desktop's name, the clock
                if pixels[(start + col) // 2][0] > 120:
                    active = len(tasks)
                tasks.append((x + start, x + col - 1))
            start = None
    return tasks, active


def click_task(task):
    """A left click on a task button, as a user brings a window back from the task bar."""
    click_at((task[0] + task[1]) // 2, numbers(next(f for f in window_tree()[1].values()
                                                     if f.get("name") == "tint2")["geo"])[1] + 15)


def click_menu_close(win):
    """The one menu entry "Close" of the Toolbox and the About window."""
    words = wait_for(lambda: menu_bar_words(win, "find-close-menu"), 5)
    if check(bool(words), "the window's menu bar shows Close"):
        click_in(win, (words[0][0] + words[0][1]) // 2, 5)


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


# --- the accessibility bus ----------------------------------------------------

SYSTEM_PYTHON = "/usr/bin/python3"  # the one with the AT-SPI bindings
ACCESSIBILITY_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "accessibility.py")


class AccessibilityBus:
    """A session bus and an accessibility bus of the test's own, with the accessibility registry, as a
    desktop has them: `env` is what the program starts with, and `press` does to one of its controls
    what a screen reader or voice control does. Everything they keep lies in work."""

    def __init__(self, work):
        self.folder = os.path.join(work, "buses")
        os.makedirs(self.folder, exist_ok=True)
        self.procs = []
        a11y = self._bus("accessibility")
        session = self._bus("session")
        self.tool_env = dict(os.environ, AT_SPI_BUS_ADDRESS=a11y, DBUS_SESSION_BUS_ADDRESS=session)
        # The program finds the accessibility bus as on a desktop: by asking the session bus.
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session)
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        launcher = self._start([SYSTEM_PYTHON, ACCESSIBILITY_TOOL, "serve-bus", a11y], self.tool_env)
        if launcher.stdout.readline().strip() != "READY":
            raise RuntimeError("the accessibility launcher's stand-in did not come up")
        self._start(["/usr/libexec/at-spi2-registryd"], self.tool_env, output=False)
        if not wait_for(lambda: "org.a11y.atspi.Registry" in self._names(a11y), 15):
            raise RuntimeError("the accessibility registry did not come up")

    def _start(self, cmd, env=None, output=True):
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE if output else subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, text=True)
        self.procs.append(p)
        return p

    def _bus(self, kind):
        conf = os.path.join(self.folder, kind + ".conf")
        with open(conf, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>%s</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % (kind, self.folder))
        p = self._start(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"])
        address = p.stdout.readline().strip()
        if not address:
            raise RuntimeError("the %s bus did not come up" % kind)
        return address

    def _names(self, address):
        return run("dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/",
                   "org.freedesktop.DBus.ListNames").stdout

    def press(self, pid, role, name):
        """Runs the action of the program's control with that AT-SPI role and name; True once the
        program has taken the press."""
        r = subprocess.run([SYSTEM_PYTHON, ACCESSIBILITY_TOOL, "press", str(pid), role, name], env=self.tool_env,
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            log("accessibility press of %s %r: %s" % (role, name, r.stderr.strip()))
        return r.returncode == 0

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
