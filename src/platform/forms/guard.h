#pragma once

#include <functional>

namespace forms {

// The last-resort guard of an event handler: runs `work` and shows the text of
// any exception that escapes it in a message box (title "错误提示"), so that no
// exception leaves a Qt event handler. A handler that runs nested inside another
// (a text assignment raising a change) is guarded too; when the outer one then
// fails with the same text, that text is not shown twice. Returns whether `work`
// ran to its end.
bool guardHandler(const std::function<void()> &work);

} // namespace forms
