/* The X server's window tree as the window manager keeps it, in one query:
 * one line per window that has a name, a role or a WM_STATE, and one line for
 * the root (windows of a process, with _NET_WM_PID, included). Fields are tab-separated key=value pairs:
 *   root   clients=0x..,0x.. active=0x.. showing_desktop=0|1 focus=0x..
 *   window id=0x.. pid=N role=.. name=.. wm_state=Normal|Iconic|Withdrawn|
 *          map=IsViewable|IsUnMapped|IsUnviewable override=0|1
 *          net_state=HIDDEN,.. actions=MOVE,.. types=NORMAL,..
 *          extents=l,r,t,b (or empty) geo=x,y,w,h (the window, on the root)
 *          top=0x..,x,y,w,h,border (the child of the root that holds it:
 *          the manager's frame, or the window itself)
 *          motif=flags,functions,decorations (or empty)
 * The end-to-end tests read it instead of one xprop or xwininfo per window.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Display *d;

static unsigned char *prop(Window w, const char *name, Atom type, int *format, unsigned long *count)
{
    Atom actual;
    unsigned long after;
    unsigned char *data = NULL;
    *count = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, format, count,
                           &after, &data) != Success || !data || actual == None) {
        if (data)
            XFree(data);
        *count = 0;
        return NULL;
    }
    return data;
}

static void print_text(const char *key, const unsigned char *s, unsigned long n)
{
    printf("\t%s=", key);
    for (unsigned long i = 0; i < n && s[i]; ++i)
        putchar(s[i] == '\t' || s[i] == '\n' ? ' ' : s[i]);
}

/* The atoms of a property, each without the prefix given. */
static void print_atoms(const char *key, Window w, const char *name, const char *prefix)
{
    int format;
    unsigned long n;
    unsigned char *data = prop(w, name, XA_ATOM, &format, &n);
    printf("\t%s=", key);
    for (unsigned long i = 0; data && format == 32 && i < n; ++i) {
        char *a = XGetAtomName(d, ((Atom *)data)[i]);
        if (!a)
            continue;
        const size_t skip = strncmp(a, prefix, strlen(prefix)) == 0 ? strlen(prefix) : 0;
        printf("%s%s", i ? "," : "", a + skip);
        XFree(a);
    }
    if (data)
        XFree(data);
}

static void print_cardinals(const char *key, Window w, const char *name, Atom type)
{
    int format;
    unsigned long n;
    unsigned char *data = prop(w, name, type, &format, &n);
    printf("\t%s=", key);
    for (unsigned long i = 0; data && format == 32 && i < n; ++i)
        printf("%s%lu", i ? "," : "", ((unsigned long *)data)[i]);
    if (data)
        XFree(data);
}

static void visit(Window w, Window top)
{
    int format;
    unsigned long n_name = 0, n_role = 0, n_state = 0;
    unsigned char *name = prop(w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), &format, &n_name);
    if (!name)
        name = prop(w, "WM_NAME", XA_STRING, &format, &n_name);
    unsigned char *role = prop(w, "WM_WINDOW_ROLE", XA_STRING, &format, &n_role);
    unsigned char *state = prop(w, "WM_STATE", XInternAtom(d, "WM_STATE", False), &format, &n_state);
    unsigned long n_pid = 0;
    unsigned char *pid = prop(w, "_NET_WM_PID", XA_CARDINAL, &format, &n_pid);
    XWindowAttributes attr;
    if ((name || role || state || pid) && XGetWindowAttributes(d, w, &attr)) {
        printf("window\tid=0x%lx", w);
        print_cardinals("pid", w, "_NET_WM_PID", XA_CARDINAL);
        print_text("role", role ? role : (const unsigned char *)"", n_role);
        print_text("name", name ? name : (const unsigned char *)"", n_name);
        const long s = state && n_state ? ((long *)state)[0] : -1;
        printf("\twm_state=%s", s == NormalState ? "Normal" : s == IconicState ? "Iconic" : s == WithdrawnState ? "Withdrawn" : "");
        printf("\tmap=%s", attr.map_state == IsViewable ? "IsViewable" : attr.map_state == IsUnviewable ? "IsUnviewable" : "IsUnMapped");
        printf("\toverride=%d", attr.override_redirect ? 1 : 0);
        print_atoms("net_state", w, "_NET_WM_STATE", "_NET_WM_STATE_");
        print_atoms("actions", w, "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_");
        print_atoms("types", w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_");
        print_cardinals("extents", w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        printf("\tgeo=%d,%d,%d,%d", x, y, attr.width, attr.height);
        XWindowAttributes t;
        if (XGetWindowAttributes(d, top, &t))
            printf("\ttop=0x%lx,%d,%d,%d,%d,%d", top, t.x, t.y, t.width, t.height, t.border_width);
        Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
        print_cardinals("motif", w, "_MOTIF_WM_HINTS", motif);
        putchar('\n');
    }
    if (name)
        XFree(name);
    if (role)
        XFree(role);
    if (state)
        XFree(state);
    if (pid)
        XFree(pid);

    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            visit(children[i], w == DefaultRootWindow(d) ? children[i] : top);
        if (children)
            XFree(children);
    }
}

int main(void)
{
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xwindows: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    XGrabServer(d); /* one consistent view */
    printf("root");
    int format;
    unsigned long n;
    unsigned char *data = prop(root, "_NET_CLIENT_LIST", XA_WINDOW, &format, &n);
    printf("\tclients=");
    for (unsigned long i = 0; data && i < n; ++i)
        printf("%s0x%lx", i ? "," : "", ((unsigned long *)data)[i]);
    if (data)
        XFree(data);
    data = prop(root, "_NET_ACTIVE_WINDOW", XA_WINDOW, &format, &n);
    printf("\tactive=0x%lx", data && n ? ((unsigned long *)data)[0] : 0ul);
    if (data)
        XFree(data);
    print_cardinals("showing_desktop", root, "_NET_SHOWING_DESKTOP", XA_CARDINAL);
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    printf("\tfocus=0x%lx\n", focus);
    visit(root, root);
    XUngrabServer(d);
    XCloseDisplay(d);
    return 0;
}
