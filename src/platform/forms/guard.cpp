#include "guard.h"

#include "msgbox.h"

#include <QString>
#include <exception>

namespace forms {
namespace {

void showFailure(const QString &text)
{
    MsgBox({text, QStringLiteral("错误提示"), MsgIcon::Warning, MsgButtons::Ok, MsgDefault::First});
}

} // namespace

bool guardHandler(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const std::exception &error) {
        showFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        showFailure(QStringLiteral("发生了未知的错误。"));
    }
    return false;
}

} // namespace forms
