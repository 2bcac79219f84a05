// A description far longer than the editor lets a user type, as another program
// may write one: the list holds it whole, the editor opens with it whole, and a
// save that changed only the price writes it back whole.

#include "editorwindows.h"
#include "sharedstate.h"

using namespace editorwindows;
using testdb::Backend;

namespace {

// 350,000 characters in lines of 26,000, with CR LF breaks as written on Windows.
QString longDescription()
{
    const QString line =
        QStringLiteral("本项目包括检查前准备、检查过程与结果报告，按次收取。").repeated(1000) + QStringLiteral("\r\n");
    QString text;
    while (text.size() + line.size() <= 350000)
        text += line;
    return text + line.left(350000 - text.size());
}

QVariant stored(ado::_Connection *connection, const char *column)
{
    return testdb::scalar(connection, QStringLiteral("select %1 from ZK_FYXX where FYID=3").arg(QLatin1String(column)));
}

} // namespace

class TestLongDescription : public SharedStateFixture {
    Q_OBJECT

private slots:
    void editingThePriceKeepsTheWholeDescription();
};

// On SQLite only: the PostgreSQL schema's SM column holds 400 characters.
void TestLongDescription::editingThePriceKeepsTheWholeDescription()
{
    const QString description = longDescription();
    QCOMPARE(description.size(), 350000);
    QList<testdb::Fee> fees = standardFees();
    fees[0].description = description;
    QVERIFY_NO_ADO_ERROR(m_connection = editorwindow::openDatabase(Backend::Sqlite, fees));
    Prompts prompts;
    withEditor(QStringLiteral("血常规"), [&] {
        QCOMPARE(frmTariff::instance().Grid->textMatrix(listRowOf(QStringLiteral("血常规")), listcolumns::Description),
                 description);
        QCOMPARE(explainBox()->text(), description);
        typeInto(box("txtPrice"), QStringLiteral("13"));
        QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
        QCOMPARE(prompts.texts(), QStringList{ConfirmText});
    });
    QCOMPARE(stored(m_connection.get(), "DJ").toDouble(), 13.0);
    QCOMPARE(stored(m_connection.get(), "SM").toString(), description);
}

QTEST_MAIN(TestLongDescription)
#include "tst_longdescription.moc"
