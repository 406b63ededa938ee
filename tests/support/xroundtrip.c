/* A round trip through another X client, for checks that something has NOT
 * happened: once it returns, that client has handled every event the server
 * gave it before, and what it sent meanwhile has reached the server.
 *   xroundtrip program WINDOW  asks WINDOW's client for _NET_WM_PING and waits
 *                              for its answer on the root (a Qt program answers
 *                              from its event loop, once the handler it is in
 *                              has returned)
 *   xroundtrip wm              asks the window manager for the frame extents of
 *                              a window of its own (_NET_REQUEST_FRAME_EXTENTS)
 *                              and waits for them; a manager without that
 *                              request (twm) never answers
 * Exits 0 on the answer, 1 when none comes within 10 s or the display cannot be
 * opened, 2 on a bad argument. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* The next event, or 0 once the deadline has passed. */
static int next_event(Display *d, XEvent *ev, double deadline)
{
    while (!XPending(d)) {
        const double left = deadline - now();
        if (left <= 0)
            return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        struct timeval tv = {(time_t)left, (suseconds_t)((left - (time_t)left) * 1e6)};
        select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv);
    }
    XNextEvent(d, ev);
    return 1;
}

static void send_to(Display *d, Window to, long mask, Window about, Atom type, long d0, long d1)
{
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = d0;
    ev.xclient.data.l[1] = d1;
    ev.xclient.data.l[2] = (long)about;
    XSendEvent(d, to, False, mask, &ev);
    XFlush(d);
}

static int program(Display *d, Window w)
{
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    /* The answer goes to the root, for the clients that select structure events there (Qt
     * sends it for StructureNotify); a stamp of our own tells it from the manager's pings. */
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    srand((unsigned)(now() * 1e6));
    const long stamp = 1 + rand() % 0x7ffffffe;
    send_to(d, w, NoEventMask, w, protocols, (long)ping, stamp);
    const double deadline = now() + 10;
    XEvent ev;
    while (next_event(d, &ev, deadline)) {
        if (ev.type == ClientMessage && ev.xclient.message_type == protocols
            && (Atom)ev.xclient.data.l[0] == ping && ev.xclient.data.l[1] == stamp)
            return 0;
    }
    fprintf(stderr, "xroundtrip: no answer to the ping of 0x%lx\n", w);
    return 1;
}

static int wm(Display *d)
{
    const Window root = DefaultRootWindow(d);
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    const Window w = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    send_to(d, root, SubstructureRedirectMask | SubstructureNotifyMask, w, request, 0, 0);
    const double deadline = now() + 10;
    XEvent ev;
    while (next_event(d, &ev, deadline)) {
        if (ev.type == PropertyNotify && ev.xproperty.window == w && ev.xproperty.atom == extents)
            return 0;
    }
    fprintf(stderr, "xroundtrip: the window manager told no frame extents\n");
    return 1;
}

int main(int argc, char **argv)
{
    const int is_program = argc == 3 && strcmp(argv[1], "program") == 0;
    if (!is_program && !(argc == 2 && strcmp(argv[1], "wm") == 0)) {
        fprintf(stderr, "usage: xroundtrip program WINDOW | xroundtrip wm\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xroundtrip: cannot open the display\n");
        return 1;
    }
    const int status = is_program ? program(d, (Window)strtoul(argv[2], NULL, 0)) : wm(d);
    XCloseDisplay(d);
    return status;
}
