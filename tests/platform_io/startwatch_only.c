/* A companion library that lacks GetData. */
#include <stdint.h>

__attribute__((visibility("default"))) uint8_t StartWatch(int32_t device, int32_t a, int32_t b,
                                                          int32_t *handle)
{
    (void)device;
    (void)a;
    (void)b;
    if (handle)
        *handle = 42;
    return 1;
}
