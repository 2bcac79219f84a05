/*
 * Judges by environment variables alone; one that is set but empty counts as unset.
 */
#include "display.h"

#include <QtGlobal>

namespace forms {

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace forms
