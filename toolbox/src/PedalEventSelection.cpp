#include "toolbox/PedalEventSelection.h"

#include "toolbox/frmConfiguration.h"

PedalEventSelection::PedalEventSelection(frmConfiguration &toolbox) : QObject(&toolbox), t_(toolbox) {}
