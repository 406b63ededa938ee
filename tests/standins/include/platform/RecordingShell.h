/*
 * Records every address openUrl is given, in order, and opens nothing.
 */
#pragma once
#include "platform/Shell.h"

#include <QString>
#include <vector>

namespace platform {

class RecordingShell final : public Shell {
public:
    std::vector<QString> opened;
    void openUrl(const QString &address) override { opened.push_back(address); }
};

} // namespace platform
