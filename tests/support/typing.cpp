#include "typing.h"

#include "forms/sendkeys.h"

#include <QApplication>
#include <QtTest>

namespace typing {

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar character : text) {
        const ushort unicode = character.unicode();
        const int key = unicode < 0x80 && character.isLetterOrNumber() ? character.toUpper().unicode() : 0;
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), QString(character), Qt::NoModifier);
    }
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

KeystrokeCounter::KeystrokeCounter()
{
    forms::setKeystrokeObserver([this](Qt::Key key) { m_keys.append(key); });
}

KeystrokeCounter::~KeystrokeCounter()
{
    forms::setKeystrokeObserver(nullptr);
}

} // namespace typing
