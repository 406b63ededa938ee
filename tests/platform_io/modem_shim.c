/* LD_PRELOAD shim giving pseudo-terminal slaves the modem lines they lack.
 * TIOCMGET on a pty slave answers the input lines named in the file
 * $MODEM_SHIM_FILE ("CD", "DSR", "CTS", "RI" separated by blanks; "FAIL"
 * makes the call fail with EIO) together with the output lines raised by
 * TIOCMBIS/TIOCMBIC/TIOCMSET. Every other call goes to the real ioctl. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

static int outputs;

__attribute__((visibility("default"))) int modem_shim_outputs(void) { return outputs; }

static int is_pty_slave(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

static int input_lines(int *fail)
{
    *fail = 0;
    const char *path = getenv("MODEM_SHIM_FILE");
    if (!path)
        return 0;
    FILE *f = fopen(path, "re");
    if (!f)
        return 0;
    char word[16];
    int bits = 0;
    while (fscanf(f, "%15s", word) == 1) {
        if (!strcmp(word, "CD"))
            bits |= TIOCM_CAR;
        else if (!strcmp(word, "DSR"))
            bits |= TIOCM_DSR;
        else if (!strcmp(word, "CTS"))
            bits |= TIOCM_CTS;
        else if (!strcmp(word, "RI"))
            bits |= TIOCM_RNG;
        else if (!strcmp(word, "FAIL"))
            *fail = 1;
    }
    fclose(f);
    return bits;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static int (*real)(int, unsigned long, ...);
    if (!real) {
        void *sym = dlsym(RTLD_NEXT, "ioctl");
        memcpy(&real, &sym, sizeof real);
    }
    if ((request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC ||
         request == TIOCMSET) &&
        is_pty_slave(fd)) {
        int *bits = arg;
        if (!bits) {
            errno = EFAULT;
            return -1;
        }
        const int outMask = TIOCM_DTR | TIOCM_RTS;
        int fail = 0;
        switch (request) {
        case TIOCMGET: {
            int in = input_lines(&fail);
            if (fail) {
                errno = EIO;
                return -1;
            }
            *bits = in | outputs;
            return 0;
        }
        case TIOCMBIS: outputs |= *bits & outMask; return 0;
        case TIOCMBIC: outputs &= ~(*bits & outMask); return 0;
        default: outputs = *bits & outMask; return 0;
        }
    }
    return real(fd, request, arg);
}
