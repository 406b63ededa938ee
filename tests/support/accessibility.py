#!/usr/bin/python3
"""What a screen reader or voice control does with the program, through the accessibility bus
(AT-SPI): it finds a control and runs its action. Runs on the system's Python, which has the
AT-SPI bindings (python3-gi, gir1.2-atspi-2.0).

  accessibility.py serve-bus ADDRESS
      stands in for the desktop's accessibility launcher on the session bus: answers
      org.a11y.Bus.GetAddress with ADDRESS and says accessibility is on; prints READY.
  accessibility.py press PID ROLE NAME
      runs the action of the program's first control with that role and name ("push button"
      "Toolbox", "menu item" "Exit"), shown or not; returns once a button has come up again,
      that is once the program has taken the press. Exit status 3 when there is no such control.
  accessibility.py showing PID ROLE NAME
      exit status 0 when such a control is on the screen, 1 when not, 3 when there is none.
The accessibility bus is the one AT_SPI_BUS_ADDRESS names.
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

warnings.filterwarnings("ignore", category=DeprecationWarning)


def serve_bus(address):
    xml = """<node>
      <interface name="org.a11y.Bus"><method name="GetAddress"><arg type="s" direction="out"/></method></interface>
      <interface name="org.a11y.Status">
        <property name="IsEnabled" type="b" access="read"/>
        <property name="ScreenReaderEnabled" type="b" access="read"/>
      </interface></node>"""
    node = Gio.DBusNodeInfo.new_for_xml(xml)

    def call(conn, sender, path, iface, method, params, invocation):
        invocation.return_value(GLib.Variant("(s)", (address,)))

    def prop(conn, sender, path, iface, name):
        return GLib.Variant("b", True)

    def acquired_bus(conn, name):
        for iface in node.interfaces:
            conn.register_object("/org/a11y/bus", iface, call, prop, None)

    def acquired_name(conn, name):
        print("READY", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE, acquired_bus, acquired_name,
                     None)
    GLib.MainLoop().run()


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            app.clear_cache()
            return app
    return None


def find(node, role, name, depth=0):
    if node is None or depth > 20:
        return None
    try:
        if node.get_role_name() == role and node.get_name() == name:
            return node
        count = node.get_child_count()
    except GLib.Error:
        return None
    for k in range(count):
        found = find(node.get_child_at_index(k), role, name, depth + 1)
        if found is not None:
            return found
    return None


def control(pid, role, name, timeout=15):
    """The control, waiting for the program to be on the bus with it."""
    end = time.monotonic() + timeout
    while True:
        found = find(application(pid), role, name)
        if found is not None or time.monotonic() > end:
            return found
        time.sleep(0.1)


def has_state(node, state):
    node.clear_cache()
    return node.get_state_set().contains(state)


def press(pid, role, name):
    node = control(pid, role, name)
    if node is None:
        print("no %s %r in the program" % (role, name), file=sys.stderr)
        return 3
    actions = node.get_action_iface()
    names = [actions.get_action_name(k) for k in range(actions.get_n_actions())]
    chosen = next((names.index(n) for n in ("Press", "Toggle") if n in names), 0)
    actions.do_action(chosen)
    # A button's press is animated: it clicks when it comes up again.
    end = time.monotonic() + 10
    while has_state(node, Atspi.StateType.PRESSED):
        if time.monotonic() > end:
            print("the press never came up", file=sys.stderr)
            return 4
        time.sleep(0.05)
    return 0


def showing(pid, role, name):
    node = find(application(pid), role, name)
    if node is None:
        return 3
    return 0 if has_state(node, Atspi.StateType.SHOWING) else 1


def main(argv):
    if len(argv) == 2 and argv[0] == "serve-bus":
        serve_bus(argv[1])
        return 0
    if len(argv) == 4 and argv[0] in ("press", "showing"):
        verb = press if argv[0] == "press" else showing
        return verb(int(argv[1]), argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
