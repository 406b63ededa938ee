#include "platform/OstrivanLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

OstrivanLibrary::OstrivanLibrary(std::string absolutePath) : path_(std::move(absolutePath)) {}

OstrivanLibrary::~OstrivanLibrary()
{
    if (handle_)
        dlclose(handle_);
}

bool OstrivanLibrary::load()
{
    if (startWatch_)
        return true;
    if (path_.empty() || path_.front() != '/')
        return false;
    void *h = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return false;
    auto sw = reinterpret_cast<StartWatchFn>(dlsym(h, "StartWatch"));
    auto gd = reinterpret_cast<GetDataFn>(dlsym(h, "GetData"));
    if (!sw || !gd) {
        dlclose(h);
        return false;
    }
    handle_ = h;
    startWatch_ = sw;
    getData_ = gd;
    return true;
}

std::uint8_t OstrivanLibrary::StartWatch(std::int32_t device, std::int32_t a, std::int32_t b,
                                         std::int32_t *handle)
{
    if (!load())
        return 0;
    return startWatch_(device, a, b, handle);
}

std::uint8_t OstrivanLibrary::GetData(std::int32_t *handle, std::uint8_t *buffer,
                                      std::int32_t size, std::int32_t *count)
{
    if (!getData_)
        return 0;
    return getData_(handle, buffer, size, count);
}

} // namespace platform
