/*
 * Counts how deeply handlers nest on each thread and passes the text of a failed nested one to the
 * handler around it.
 */
#include "guard.h"

#include "msgbox.h"

#include <QString>
#include <exception>
#include <optional>

namespace forms {
namespace {

thread_local int guardDepth = 0;
thread_local std::optional<QString> shownByNestedGuard;

void showFailure(const QString &text)
{
    MsgBox({text, QStringLiteral("错误提示"), MsgIcon::Warning, MsgButtons::Ok, MsgDefault::First});
}

} // namespace

bool guardHandler(const std::function<void()> &work)
{
    if (guardDepth == 0)
        shownByNestedGuard.reset();
    std::optional<QString> failure;
    ++guardDepth;
    try {
        work();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("发生了未知的错误。");
    }
    // Reached after either catch too, so the depth is right again before the message box runs its
    // own events.
    --guardDepth;
    if (!failure)
        return true;
    if (failure != shownByNestedGuard)
        showFailure(*failure);
    // Only a handler still inside another leaves its text behind.
    if (guardDepth > 0)
        shownByNestedGuard = failure;
    return false;
}

} // namespace forms
