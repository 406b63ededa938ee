#include "toolbox/PresetsPage.h"

#include "toolbox/frmConfiguration.h"

PresetsPage::PresetsPage(frmConfiguration &toolbox) : QObject(&toolbox), t_(toolbox) {}
