/* The X server's own keyboard state, for checks after a program has ended.
 *   xkeystate down   one line per key held down: "KEYCODE KEYSYM-NAME"
 *                    (0x0 for a keycode without a keysym); nothing when none is
 *   xkeystate map    the core keyboard map, one line per keycode:
 *                    "KEYCODE KEYSYM KEYSYM ..." in hex, NoSymbol as 0x0
 * Exits 1 when the display cannot be opened, 2 on a bad argument. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <string.h>

static int print_down(Display *d)
{
    char keys[32];
    XQueryKeymap(d, keys);
    for (int kc = 0; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8))))
            continue;
        int per = 0;
        KeySym *syms = XGetKeyboardMapping(d, (KeyCode)kc, 1, &per);
        const char *name = syms && per > 0 && syms[0] != NoSymbol ? XKeysymToString(syms[0]) : NULL;
        printf("%d %s\n", kc, name ? name : "0x0");
        if (syms)
            XFree(syms);
    }
    return 0;
}

static int print_map(Display *d)
{
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym *syms = XGetKeyboardMapping(d, (KeyCode)min, max - min + 1, &per);
    if (!syms)
        return 1;
    for (int kc = min; kc <= max; ++kc) {
        printf("%d", kc);
        for (int c = 0; c < per; ++c)
            printf(" 0x%lx", (unsigned long)syms[(kc - min) * per + c]);
        printf("\n");
    }
    XFree(syms);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2 || (strcmp(argv[1], "down") != 0 && strcmp(argv[1], "map") != 0)) {
        fprintf(stderr, "usage: xkeystate down|map\n");
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xkeystate: cannot open display\n");
        return 1;
    }
    const int status = strcmp(argv[1], "down") == 0 ? print_down(d) : print_map(d);
    XCloseDisplay(d);
    return status;
}
