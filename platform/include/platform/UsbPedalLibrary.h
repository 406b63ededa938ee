#pragma once
#include <cstdint>

namespace platform {

// The companion library's two entry points as the program calls them.
// Each returns 1 on success; any other value is a failure.
class UsbPedalLibrary {
public:
    virtual ~UsbPedalLibrary() = default;
    virtual std::uint8_t StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                                    std::int32_t *handle) = 0;
    virtual std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size,
                                 std::int32_t *count) = 0;
};

} // namespace platform
