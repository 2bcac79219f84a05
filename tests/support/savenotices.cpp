#include "savenotices.h"

#include "ado/error.h"
#include "editorwindow.h"
#include "listwin/writenotices.h"
#include "prompts.h"

#include <QDeadlineTimer>
#include <QtTest>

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

bool saveUntilStored(const msgprompts::Prompts &prompts, const QString &confirmText, const std::function<int()> &stored,
                     int timeoutMs)
{
    const QDeadlineTimer healed(timeoutMs);
    while (stored() == 0 && !healed.hasExpired()) {
        const qsizetype before = prompts.texts().size();
        QTest::mouseClick(editorwindow::button("cmdOK"), Qt::LeftButton);
        QStringList answers = prompts.texts().mid(before);
        answers.removeAll(confirmText);
        const bool toldNothing = answers.isEmpty();
        if (!toldNothing && !(answers.size() == 1 && toldNotSaved(answers.first()))) {
            QTest::qFail(qPrintable(QStringLiteral("a save was told: ") + answers.join(u'|')), __FILE__, __LINE__);
            return false;
        }
        if (toldNothing != (stored() == 1)) {
            QTest::qFail(qPrintable(toldNothing ? QStringLiteral("a save told nothing and stored nothing")
                                                : QStringLiteral("a save told it was not saved was stored: ")
                                                      + answers.first()),
                         __FILE__, __LINE__);
            return false;
        }
        if (!toldNothing)
            QTest::qWait(1000);
    }
    return stored() == 1;
}

} // namespace savenotices
