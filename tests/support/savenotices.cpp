#include "savenotices.h"

#include "ado/error.h"
#include "listwin/writenotices.h"

namespace savenotices {

bool toldNotSaved(const QString &text)
{
    return text == QStringLiteral("数据保存失败！")
           || text == writenotices::connectionFailure(writenotices::Subject::Save, ado::Failure::ConnectionLost)->text;
}

bool toldOutcomeUnknown(const QString &text)
{
    // The sentence the message starts with, whatever it adds about the list.
    return text.contains(QStringLiteral("无法确定数据是否已保存"));
}

} // namespace savenotices
