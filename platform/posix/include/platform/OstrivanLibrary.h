#pragma once
#include "platform/UsbPedalLibrary.h"

#include <string>

namespace platform {

// The companion library, loaded from one fixed absolute path when StartWatch
// is first called. A library that cannot be loaded, or lacks an entry, makes
// the call fail; the load is tried again at the next StartWatch (once per
// call), so a library installed while the program runs is picked up.
// GetData never loads: before a successful load it fails.
class OstrivanLibrary final : public UsbPedalLibrary {
public:
    // A relative path is refused: library search paths are never consulted.
    explicit OstrivanLibrary(std::string absolutePath = KORVALINTH_INSTALL_DIR "/libOstrivan.so");
    ~OstrivanLibrary() override;
    OstrivanLibrary(const OstrivanLibrary &) = delete;
    OstrivanLibrary &operator=(const OstrivanLibrary &) = delete;

    std::uint8_t StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                            std::int32_t *handle) override;
    std::uint8_t GetData(std::int32_t *handle, std::uint8_t *buffer, std::int32_t size,
                         std::int32_t *count) override;

private:
    bool load();

    using StartWatchFn = std::uint8_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t *);
    using GetDataFn = std::uint8_t (*)(std::int32_t *, std::uint8_t *, std::int32_t, std::int32_t *);

    std::string path_;
    void *handle_ = nullptr;
    StartWatchFn startWatch_ = nullptr;
    GetDataFn getData_ = nullptr;
};

} // namespace platform
