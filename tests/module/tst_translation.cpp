// Qt's own texts are Chinese while InitModule runs and the host's again once it returns.

#include "component.h"
#include "sharedstate.h"
#include "testdb.h"

#include "data/mainconn.h"
#include "flexgrid/flexgrid.h"
#include "forms/msgbox.h"
#include "forms/translation.h"
#include "listwin/frmtariff.h"
#include "module/clsdll.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <cstdio>

using component::newClsDll;

namespace {

// Started with this argument, the program is a host whose Qt has no translation files.
const char *const WithoutTranslationsArgument = "--without-translations";

// A host's own translator, for texts of its own context.
class HostTranslator : public QTranslator {
public:
    static constexpr const char *Context = "HostWindow";
    static constexpr const char *Source = "Fee list";
    static QString translation() { return QStringLiteral("主机的收费列表"); }

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return qstrcmp(context, Context) == 0 && qstrcmp(source, Source) == 0 ? translation() : QString();
    }
};

QString hostText()
{
    return QCoreApplication::translate(HostTranslator::Context, HostTranslator::Source);
}

bool hasHanzi(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// The texts of the context menu a right click on `widget` opens; the menu is closed again.
QStringList contextMenuTexts(QWidget *widget)
{
    QStringList texts;
    bool read = false;
    QTimer::singleShot(0, widget, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            texts = actionTexts(menu);
            menu->close();
        }
        read = true;
    });
    const QPoint inside(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event); // a scroll bar's menu runs its own loop until closed
    // Texts never read stay empty, which every caller's check refuses.
    if (!QTest::qWaitFor([&] { return read; }))
        return {};
    return texts;
}

bool allHaveHanzi(const QStringList &texts)
{
    return !texts.isEmpty() && std::all_of(texts.begin(), texts.end(), hasHanzi);
}

bool noneHasHanzi(const QStringList &texts)
{
    return !texts.isEmpty() && std::none_of(texts.begin(), texts.end(), hasHanzi);
}

// What the list window's controls show while it is open.
struct SeenInList {
    QStringList textBoxMenu;
    QStringList scrollBarMenu;
    QString hostText;
};

// Once the list window is open, reads the menus of its search box and of its
// grid's vertical scroll bar, then closes it.
void readListWindowThenClose(SeenInList *seen)
{
    QWidget *window = QApplication::activeModalWidget();
    if (window != &frmTariff::instance()) {
        QTimer::singleShot(10, [seen] { readListWindowThenClose(seen); });
        return;
    }
    seen->textBoxMenu = contextMenuTexts(window->findChild<QLineEdit *>());
    seen->scrollBarMenu = contextMenuTexts(frmTariff::instance().Grid->verticalScrollBar());
    seen->hostText = hostText();
    window->close();
}

// Calls InitModule on `connection`, reading the list window's menus while it is open.
HRESULT initModuleReading(ado::Connection *connection, SeenInList *seen)
{
    ComPtr<_ClsDll> object = newClsDll();
    if (!object)
        return E_FAIL;
    IDispatch *meConn = connection;
    BSTR strXml = nullptr;
    VARIANT result;
    QTimer::singleShot(0, [seen] { readListWindowThenClose(seen); });
    const HRESULT hr = object->InitModule(&meConn, &strXml, nullptr, &result);
    MdlTariff::SetMainConn({});
    return hr;
}

// The child's part: the fee list opens and closes as usual, its menus in English.
int runWithoutTranslations()
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    testdb::insertFee(connection.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")});
    SeenInList seen;
    const HRESULT hr = initModuleReading(connection.get(), &seen);
    std::printf("%s\n%s\n%s\n", SUCCEEDED(hr) ? "S_OK" : "failed", qPrintable(seen.textBoxMenu.join(u'|')),
                qPrintable(forms::ChineseQtTexts::qtTranslationsDirectory()));
    return 0;
}

} // namespace

class TestTranslation : public SharedStateFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsAreChineseDuringInitModuleOnly();
    void translationEndsWhenInitModuleFails();
    void missingTranslationLeavesEnglishTexts();
    void componentWorksWithoutTranslationFiles();

private:
    ComPtr<ado::Connection> m_listed;
};

void TestTranslation::initTestCase()
{
    QVERIFY(QFileInfo::exists(forms::ChineseQtTexts::qtTranslationsDirectory() + QStringLiteral("/qtbase_zh_CN.qm")));
    m_listed = testdb::freshDatabase(testdb::Backend::Sqlite);
    for (int id = 1; id <= 60; ++id) // enough rows for the grid to scroll
        testdb::insertFee(m_listed.get(), {id, QStringLiteral("F%1").arg(id, 2, 10, QLatin1Char('0')),
                                           QStringLiteral("费用%1").arg(id)});
}

void TestTranslation::qtTextsAreChineseDuringInitModuleOnly()
{
    HostTranslator hostTranslator;
    QVERIFY(QCoreApplication::installTranslator(&hostTranslator));
    QLineEdit hostBox;
    QScrollBar hostScrollBar(Qt::Vertical);
    const QStringList englishBoxMenu = contextMenuTexts(&hostBox);
    const QStringList englishScrollBarMenu = contextMenuTexts(&hostScrollBar);
    QVERIFY2(noneHasHanzi(englishBoxMenu), qPrintable(englishBoxMenu.join(u'|')));
    QVERIFY2(noneHasHanzi(englishScrollBarMenu), qPrintable(englishScrollBarMenu.join(u'|')));

    SeenInList seen;
    QCOMPARE(initModuleReading(m_listed.get(), &seen), S_OK);

    QVERIFY2(allHaveHanzi(seen.textBoxMenu), qPrintable(seen.textBoxMenu.join(u'|')));
    QVERIFY2(allHaveHanzi(seen.scrollBarMenu), qPrintable(seen.scrollBarMenu.join(u'|')));
    QCOMPARE(seen.textBoxMenu.size(), englishBoxMenu.size());
    QCOMPARE(seen.hostText, HostTranslator::translation());

    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
    QCOMPARE(QCoreApplication::translate("QScrollBar", "Scroll here"), QStringLiteral("Scroll here"));
    QCOMPARE(contextMenuTexts(&hostBox), englishBoxMenu);
    QCOMPARE(contextMenuTexts(&hostScrollBar), englishScrollBarMenu);
    QCOMPARE(hostText(), HostTranslator::translation());
    QCoreApplication::removeTranslator(&hostTranslator);
}

// A failing load leaves InitModule by its error path; Qt's texts are English afterwards too.
void TestTranslation::translationEndsWhenInitModuleFails()
{
    ComPtr<_ClsDll> object = newClsDll();
    ComPtr<ado::Connection> unopened = ado::Connection::create();
    IDispatch *meConn = unopened.get();
    BSTR strXml = nullptr;
    VARIANT result;
    forms::setMsgResponder([](const forms::MsgPrompt &) { return forms::MsgAnswer::Ok; });
    QVERIFY(FAILED(object->InitModule(&meConn, &strXml, nullptr, &result)));
    forms::setMsgResponder({});
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
}

void TestTranslation::missingTranslationLeavesEnglishTexts()
{
    QTemporaryDir empty;
    const forms::ChineseQtTexts texts(empty.path());
    QVERIFY(!texts.installed());
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
    QLineEdit box;
    QVERIFY(noneHasHanzi(contextMenuTexts(&box)));
}

// Qt finds its translations through a qt.conf beside the program: a copy of this
// program, with one pointing at an empty folder, stands for a host without the files.
void TestTranslation::componentWorksWithoutTranslationFiles()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("host-without-translations"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("translations")));
    QFile conf(folder.filePath(QStringLiteral("qt.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // A qt.conf gives every path; only the translations differ from this program's.
    conf.write("[Paths]\nPrefix=" + QLibraryInfo::path(QLibraryInfo::PrefixPath).toUtf8()
               + "\nPlugins=" + QLibraryInfo::path(QLibraryInfo::PluginsPath).toUtf8()
               + "\nTranslations=" + folder.filePath(QStringLiteral("translations")).toUtf8() + "\n");
    conf.close();

    QProcess host;
    host.start(program, {QString::fromLatin1(WithoutTranslationsArgument)});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(host.readAllStandardOutput()).split(u'\n');
    QCOMPARE(lines.value(2), folder.filePath(QStringLiteral("translations")));
    QCOMPARE(lines.value(0), QStringLiteral("S_OK"));
    const QStringList menu = lines.value(1).split(u'|');
    QVERIFY2(noneHasHanzi(menu), qPrintable(lines.value(1)));
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], WithoutTranslationsArgument) == 0)
        return runWithoutTranslations();
    TestTranslation test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_translation.moc"
