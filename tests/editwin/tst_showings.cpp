#include "editorwindows.h"
#include "sharedstate.h"

#include <QClipboard>

using namespace editorwindows;

// The editor's boxes live from one showing to the next: the limits and the form of
// line breaks that a showing leaves in them do not reach the next.
class TestEditorShowings : public SharedStateFixture {
    Q_OBJECT

private slots:
    void limitsStartAfreshAtEachShowing();
    void lineBreaksStartAfreshAtEachShowing();
};

// A stored name longer than the box's limit comes whole into every showing, and a
// showing in add mode has the plain limit, not the length of a name held before.
void TestEditorShowings::limitsStartAfreshAtEachShowing()
{
    const QString longName = QStringLiteral("挂号血常规").repeated(5); // 50 bytes
    m_connection = editorwindow::openDatabase(testdb::Backend::Sqlite,
                                              {{21, QStringLiteral("LONG"), longName, QStringLiteral("次")}});
    for (int showing = 0; showing < 2; ++showing)
        withEditor(longName, [&] { QCOMPARE(box("txtName")->text(), longName); });
    withAddEditor([] {
        QApplication::clipboard()->setText(QStringLiteral("挂").repeated(21));
        QTest::keyClick(box("txtName"), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box("txtName")->text(), QStringLiteral("挂").repeated(20));
    });
}

// A description stored with CR LF sets its box's form for that showing only.
void TestEditorShowings::lineBreaksStartAfreshAtEachShowing()
{
    m_connection = editorwindow::openDatabase(testdb::Backend::Sqlite,
                                              {{21, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"),
                                                1.0, 1.0, 0, QStringLiteral("空腹\r\n抽血")}});
    withEditor(QStringLiteral("挂号"), [] { QCOMPARE(explainBox()->text(), QStringLiteral("空腹\r\n抽血")); });
    withAddEditor([] {
        typeInto(explainBox(), QStringLiteral("空腹\r"));
        QCOMPARE(explainBox()->text(), QStringLiteral("空腹\n"));
    });
}

QTEST_MAIN(TestEditorShowings)
#include "tst_showings.moc"
