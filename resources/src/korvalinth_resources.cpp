#include "korvalinth_resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace. Referencing the
// initialiser here also keeps the resource object in programs whose link would
// otherwise drop it.
void korvalinthInitResources()
{
    Q_INIT_RESOURCE(korvalinth);
}
