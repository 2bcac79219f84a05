// The real message box behind the facade: its text is shown as written, markup included.

#include "forms/msgbox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestMsgBox : public QObject {
    Q_OBJECT

private slots:
    void textIsShownAsPlainText_data();
    void textIsShownAsPlainText();
};

void TestMsgBox::textIsShownAsPlainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold tags") << QStringLiteral("请确定是否要删除费用【<b>粗</b>体】?");
    QTest::newRow("whole text markup") << QStringLiteral("<h1>大</h1>");
    QTest::newRow("entity") << QStringLiteral("材料&amp;药品");
}

// Rendered as rich text the label would need only the width of the visible
// characters; shown as plain text it needs the width of every character, tags too.
void TestMsgBox::textIsShownAsPlainText()
{
    QFETCH(QString, text);
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    int neededWidth = 0;
    int hintWidth = 0;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        format = label->textFormat();
        shown = label->text();
        neededWidth = label->fontMetrics().horizontalAdvance(text);
        hintWidth = label->sizeHint().width();
        QTest::keyClick(box, Qt::Key_Return);
    });
    const forms::MsgAnswer answer =
        forms::MsgBox({text, QStringLiteral("提示"), forms::MsgIcon::Question, forms::MsgButtons::OkCancel});
    QCOMPARE(answer, forms::MsgAnswer::Ok);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(hintWidth >= neededWidth,
             qPrintable(QStringLiteral("label %1 px wide, text %2 px").arg(hintWidth).arg(neededWidth)));
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
