#pragma once

namespace forms {

// Whether windows can be shown at all: a platform is named or a display is set.
// Without one, creating the application object would end the whole process.
bool displayAvailable();

} // namespace forms
