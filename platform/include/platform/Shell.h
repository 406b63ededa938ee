#pragma once
#include <QString>
#include <vector>

namespace platform {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a web address in the user's default browser; the result is not reported.
    virtual void openUrl(const QString &address) = 0;
};

class DesktopShell final : public Shell {
public:
    void openUrl(const QString &address) override;
};

} // namespace platform
