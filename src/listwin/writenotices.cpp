#include "writenotices.h"

#include <optional>

namespace writenotices {

namespace {

const QString WarningTitle = QStringLiteral("警告!");
const QString ErrorTitle = QStringLiteral("错误提示");
const QString NoticeTitle = QStringLiteral("提示信息!");

forms::MsgPrompt okPrompt(const QString &text, const QString &title, forms::MsgIcon icon)
{
    return {text, title, icon, forms::MsgButtons::Ok, forms::MsgDefault::First};
}

QString itemText(const QString &name)
{
    return QStringLiteral("费用【") + name + QStringLiteral("】");
}

QString refreshText(bool listRefreshed)
{
    return listRefreshed ? QStringLiteral("列表已刷新。") : QStringLiteral("费用列表未能刷新。");
}

} // namespace

forms::MsgPrompt deletedByOther(Subject subject, const QString &name, bool listRefreshed)
{
    // Ends the sentence either way, so that refreshText can follow as its own: a save of A with
    // the list refreshed gives 费用【A】已被其他用户删除，数据未保存。列表已刷新。
    const QString notWritten = subject == Subject::Save ? QStringLiteral("，数据未保存。") : QStringLiteral("。");
    return okPrompt(itemText(name) + QStringLiteral("已被其他用户删除") + notWritten + refreshText(listRefreshed),
                    WarningTitle, forms::MsgIcon::Warning);
}

forms::MsgPrompt changedByOther(Subject subject, const QString &name, bool listRefreshed)
{
    const bool save = subject == Subject::Save;
    const QString next = save && listRefreshed ? QStringLiteral("列表已刷新，请关闭编辑窗口后重新打开此费用。")
                                               : refreshText(listRefreshed);
    return okPrompt(itemText(name) + QStringLiteral("在列表读出后已被其他用户修改，")
                        + (save ? QStringLiteral("数据未保存。") : QStringLiteral("操作未执行。")) + next,
                    WarningTitle, forms::MsgIcon::Warning);
}

forms::MsgPrompt listNotRefreshed(Subject subject)
{
    return okPrompt(subject == Subject::Save ? QStringLiteral("数据已保存，但费用列表未能刷新。")
                                             : QStringLiteral("操作已完成，但费用列表未能刷新。"),
                    NoticeTitle, forms::MsgIcon::Information);
}

std::optional<forms::MsgPrompt> connectionFailure(Subject subject, ado::Failure failure)
{
    const bool save = subject == Subject::Save;
    if (failure == ado::Failure::ConnectionLost)
        return okPrompt(save ? QStringLiteral("与数据库的连接已断开，数据未保存，请稍后再试。")
                             : QStringLiteral("与数据库的连接已断开，操作未执行，请稍后再试。"),
                        ErrorTitle, forms::MsgIcon::Warning);
    // The write may have gone through, so the text points to the list and not to another try,
    // which could write twice.
    if (failure == ado::Failure::OutcomeUnknown)
        return okPrompt(save ? QStringLiteral("与数据库的连接中断，无法确定数据是否已保存，请在列表中查看。")
                             : QStringLiteral("与数据库的连接中断，无法确定操作是否已完成，请在列表中查看。"),
                        ErrorTitle, forms::MsgIcon::Warning);
    // The caller has to report such a failure itself.
    return std::nullopt;
}

} // namespace writenotices
