#pragma once

#include <QString>

namespace forms {

// Why no Qt GUI application could start in this process, in Chinese; empty when one
// can. Qt tries each platform of QT_QPA_PLATFORM (a ';'-separated list) in turn and
// ends the whole process when none starts, so each is checked here beforehand: xcb
// needs a display that opens, wayland its socket; offscreen and minimal always
// start; any other name must be a key of an installed platform plugin.
QString displayProblem();

} // namespace forms
