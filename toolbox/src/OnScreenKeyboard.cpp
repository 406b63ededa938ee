#include "toolbox/OnScreenKeyboard.h"

#include "toolbox/frmConfiguration.h"

OnScreenKeyboard::OnScreenKeyboard(frmConfiguration &toolbox) : QObject(&toolbox), t_(toolbox) {}

void OnScreenKeyboard::EnableAllKeys() {}

void OnScreenKeyboard::DisableAllKeys() {}
