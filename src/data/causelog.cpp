#include "causelog.h"

#include <QDebug>

namespace causelog {

void logFailure(const ado::Error &error)
{
    const QString code = error.code().isEmpty() ? QStringLiteral("无") : error.code();
    qWarning().noquote() << QStringLiteral("feeledger: 数据库操作未成功，代码 %1：%2").arg(code, error.message());
}

} // namespace causelog
