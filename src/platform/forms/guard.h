#pragma once

#include <functional>

namespace forms {

// The last-resort guard of an event handler: runs `work` and shows the text of
// any exception that escapes it in a message box (title "错误提示"), so that no
// exception leaves a Qt event handler. Returns whether `work` ran to its end.
bool guardHandler(const std::function<void()> &work);

} // namespace forms
