/* A window that takes the keyboard focus and reports every key event it gets.
 *   xkeyrecorder TITLE [TIMEOUT_SECONDS]
 * Prints READY once it holds the focus, then one line per event:
 *   press|release KEYSYM-NAME STATE-HEX
 * Ends on SIGTERM or SIGINT, or after the timeout (default 60 s). */
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig)
{
    (void)sig;
    stop_requested = 1;
}

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Waits for X input for at most the given seconds; 0 on timeout or signal. */
static int wait_for_input(Display *d, double seconds)
{
    if (XPending(d) > 0)
        return 1;
    int fd = ConnectionNumber(d);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv;
    tv.tv_sec = (long)seconds;
    tv.tv_usec = (long)((seconds - (double)tv.tv_sec) * 1e6);
    int r = select(fd + 1, &set, NULL, NULL, &tv);
    return r > 0;
}

static int holds_focus(Display *d, Window w)
{
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    return focus == w;
}

static int take_focus(Display *d, Window w, double deadline)
{
    while (!stop_requested && now_seconds() < deadline) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        if (holds_focus(d, w))
            return 1;
        /* The window manager may still be busy placing the window. */
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return 0;
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: xkeyrecorder TITLE [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const char *title = argv[1];
    double timeout = argc > 2 ? atof(argv[2]) : 60.0;
    if (timeout <= 0)
        timeout = 60.0;
    const double deadline = now_seconds() + timeout;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeyrecorder: cannot open display\n");
        return 1;
    }
    /* A focus request that loses a race with the window manager raises
       BadMatch; it is retried, not fatal. */
    XSetErrorHandler(ignore_errors);

    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 100, 100, 320, 200, 1,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XStoreName(d, w, title);
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, net_wm_name, utf8, 8, PropModeReplace, (const unsigned char *)title,
                    (int)strlen(title));
    XWMHints hints;
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d, w, &hints);
    /* Loads the keyboard map now, before anyone changes it. */
    XKeysymToKeycode(d, XK_a);
    XMapRaised(d, w);

    /* A window manager that is still starting can drop the map request, so
       ask again until the window is really viewable. */
    int mapped = 0;
    double next_map = now_seconds() + 0.5;
    while (!mapped && !stop_requested && now_seconds() < deadline) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) {
            mapped = 1;
            break;
        }
        if (now_seconds() >= next_map) {
            XMapRaised(d, w);
            XFlush(d);
            next_map = now_seconds() + 0.5;
        }
        if (wait_for_input(d, 0.05)) {
            XEvent ev;
            XNextEvent(d, &ev);
        }
    }
    if (!mapped) {
        fprintf(stderr, "xkeyrecorder: the window was not mapped\n");
        XCloseDisplay(d);
        return 1;
    }
    if (!take_focus(d, w, deadline)) {
        fprintf(stderr, "xkeyrecorder: could not take the focus\n");
        XCloseDisplay(d);
        return 1;
    }
    printf("READY\n");
    fflush(stdout);

    while (!stop_requested && now_seconds() < deadline) {
        if (!wait_for_input(d, 0.1))
            continue;
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
        case KeyPress:
        case KeyRelease: {
            char text[16];
            KeySym sym = NoSymbol;
            XLookupString(&ev.xkey, text, sizeof text, &sym, NULL);
            const char *name = sym == NoSymbol ? NULL : XKeysymToString(sym);
            if (name)
                printf("%s %s 0x%x\n", ev.type == KeyPress ? "press" : "release", name, ev.xkey.state);
            else
                printf("%s 0x%lx 0x%x\n", ev.type == KeyPress ? "press" : "release", (unsigned long)sym,
                       ev.xkey.state);
            fflush(stdout);
            break;
        }
        case MappingNotify:
            XRefreshKeyboardMapping(&ev.xmapping);
            break;
        case FocusOut:
            if (ev.xfocus.mode == NotifyNormal && !holds_focus(d, w))
                take_focus(d, w, deadline);
            break;
        default:
            break;
        }
    }
    XCloseDisplay(d);
    return 0;
}
