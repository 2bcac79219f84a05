// A load run: client processes, each with its widgets on its one thread, add,
// edit, hide, unhide and delete fee items at the same time through the list
// window's item menu and the editor's save, typing every field as a user would.
// Clients work on each other's items too, so that a save meets an item another
// client changed or deleted since its list was read; such a save must be refused
// with its cause. Names and units come from one small pool, so that adds collide.
//
// Every save writes a description that names the write ("c3-17 …"), and all other
// values of that write follow from it; so any process can tell, for any row, what
// it must hold. Each client checks the row after every write it was told had
// succeeded, and logs every action with its outcome and times. Afterwards the run
// checks the table against all logs: every column of every item, no update saved
// over values that were no longer stored, no write reported done on a deleted
// item, every refusal's cause true, and nothing in the table that no client was
// told it had saved. Any prompt other than the confirmations, the close guard, the
// refusals for a duplicate and for a change or a delete by another user is a
// violation. Clients delete any item their lists show, the highest included, so
// identifiers are given again to new items; an item is known by what its add wrote.
//
//   load_fees [--backend postgres|sqlite] [--clients N] [--rounds N] [--seed N]
//             [--think MS] [--write-delay MS] [--tamper FAULT]
//
// --write-delay makes every insert and update wait on the server (PostgreSQL);
// --tamper installs a trigger the run must find: standard-price sets BZJG to DJ on
// every write, stays-hidden keeps an unhidden item hidden, drops-inserts drops every
// seventh insert without a word, loses-history deletes every history row once written. Prints actions per second, the
// time of a save (median and 99th percentile) and the outcomes by cause. Exits 0 when every check holds, 1 on any
// violation, 2 when the run could not be made.

#include "data/mainconn.h"
#include "data/pricehistory.h"
#include "data/pycode.h"
#include "editorwindow.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "prompts.h"
#include "setup.h"
#include "smartmenu/smartmenu.h"
#include "testdb.h"
#include "typing.h"
#include "wait/wait.h"
#include "whenshown.h"

#include "ado/recordset.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

// Twelve names whose input codes the character table gives, three units (one
// empty): 36 items at most can exist at once, far fewer than the clients try to add.
const QStringList NamePool = {
    QStringLiteral("挂号费"),   QStringLiteral("诊查费"),   QStringLiteral("血常规"),   QStringLiteral("尿常规"),
    QStringLiteral("肝功能"),   QStringLiteral("肾功能"),   QStringLiteral("心电图"),   QStringLiteral("换药"),
    QStringLiteral("静脉注射"), QStringLiteral("肌肉注射"), QStringLiteral("空腹血糖"), QStringLiteral("清创缝合"),
};
const QStringList UnitPool = {QStringLiteral("次"), QStringLiteral("项"), QStringLiteral("")};
const QStringList ExplainPool = {QStringLiteral("门诊"), QStringLiteral("住院可用"), QStringLiteral("含材料费"),
                                 QStringLiteral("医保甲类")};

const QString AddKey = QStringLiteral("Add");
const QString DeleteKey = QStringLiteral("Del");
const QString ModifyKey = QStringLiteral("Mod");
const QString HideKey = QStringLiteral("No");
const QString UnhideKey = QStringLiteral("Yes");

// Outcomes of an action: done, or refused for one of the causes a user is told.
const QString Ok = QStringLiteral("ok");
const QString Duplicate = QStringLiteral("duplicate");
const QString ChangedByOther = QStringLiteral("changed by another client");
const QString DeletedByOther = QStringLiteral("deleted by another client");
const QString Violation = QStringLiteral("violation");

// ---- What a write stores, from its token "c<client>-<sequence>" alone.

struct Token {
    int client = 0;
    int sequence = 0;
};

std::optional<Token> parseToken(const QString &description)
{
    static const QRegularExpression form(QStringLiteral("^c(\\d+)-(\\d+) "));
    const QRegularExpressionMatch match = form.match(description);
    if (!match.hasMatch())
        return std::nullopt;
    return Token{match.captured(1).toInt(), match.captured(2).toInt()};
}

// The values of one write: every column the editor writes.
struct Values {
    QString code;
    QString name;
    QString unit;
    double price = 0;
    double standard = 0;
    QString description;
    bool codeByHand = false;
};

// The input code the editor makes of each pool name, asked of the component once.
const std::map<QString, QString> &generatedCodes()
{
    static const std::map<QString, QString> codes = [] {
        std::map<QString, QString> made;
        for (const QString &name : NamePool)
            made[name] = MdlTariff::GetPyCode(name);
        return made;
    }();
    return codes;
}

// Prices in quarters, so that they are exact as doubles; the standard price differs.
Values valuesOf(quint32 runSeed, const Token &token)
{
    QRandomGenerator random(runSeed * 1000003u + quint32(token.client) * 7919u + quint32(token.sequence));
    Values values;
    values.name = NamePool[random.bounded(NamePool.size())];
    values.unit = UnitPool[random.bounded(UnitPool.size())];
    values.price = random.bounded(1, 2000) * 0.25;
    values.standard = values.price + random.bounded(1, 200) * 0.25;
    values.description = QStringLiteral("c%1-%2 %3")
                             .arg(token.client)
                             .arg(token.sequence)
                             .arg(ExplainPool[random.bounded(ExplainPool.size())]);
    values.codeByHand = random.bounded(3) == 0;
    values.code = values.codeByHand ? QStringLiteral("K%1").arg(random.bounded(100000))
                                    : generatedCodes().at(values.name);
    return values;
}

// A row of ZK_FYXX as stored.
struct StoredRow {
    QString code;
    QString name;
    QString unit;
    double price = 0;
    double standard = 0;
    QString description;
    int ckbz = 0;
};

std::map<int, StoredRow> readRows(ado::_Connection *connection, const QString &condition = QString(),
                                  const QVariantList &values = {})
{
    ado::Recordset records;
    records.open(QStringLiteral("select FYID, FYDM, FYMC, DW, DJ, BZJG, SM, CKBZ from ZK_FYXX") + condition, connection,
                 ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, values);
    std::map<int, StoredRow> rows;
    for (; !records.eof(); records.moveNext())
        rows[records.value(0).toInt()] = {records.value(1).toString(), records.value(2).toString(),
                                          records.value(3).toString(), records.value(4).toDouble(),
                                          records.value(5).toDouble(), records.value(6).toString(),
                                          records.value(7).toInt()};
    return rows;
}

// The columns in which `row` differs from what the write named by its description
// stored ("" when none does); CKBZ is no part of a save.
QString differingColumns(quint32 runSeed, const StoredRow &row)
{
    const std::optional<Token> token = parseToken(row.description);
    if (!token)
        return QStringLiteral("SM (no write wrote \"%1\")").arg(row.description);
    const Values values = valuesOf(runSeed, *token);
    QStringList columns;
    const std::pair<bool, const char *> checks[] = {
        {row.code == values.code, "FYDM"},         {row.name == values.name, "FYMC"},
        {row.unit == values.unit, "DW"},           {row.price == values.price, "DJ"},
        {row.standard == values.standard, "BZJG"}, {row.description == values.description, "SM"},
    };
    for (const auto &[same, column] : checks) {
        if (!same)
            columns << QString::fromLatin1(column);
    }
    return columns.join(u',');
}

// ---- A client's log: one line per action.

struct LogEntry {
    QString action;     // add, edit, hide, unhide, delete, refresh
    QString outcome;    // Ok, a cause, or "violation: …"
    int id = 0;         // the item (for an add: the one it made, 0 when not found)
    QString written;    // add and edit: the description written
    QString baseline;   // edit, hide, unhide, delete: the description the list showed
    qint64 startMs = 0; // wall clock, shared by the processes of one machine
    qint64 endMs = 0;
    double saveMs = -1; // add and edit: how long the save took
};

QString logLine(const LogEntry &entry)
{
    return QStringList{entry.action,
                       entry.outcome,
                       QString::number(entry.id),
                       entry.written,
                       entry.baseline,
                       QString::number(entry.startMs),
                       QString::number(entry.endMs),
                       QString::number(entry.saveMs, 'f', 3)}
        .join(u'\t');
}

std::optional<LogEntry> parseLogLine(const QString &line)
{
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 8)
        return std::nullopt;
    return LogEntry{fields[0],
                    fields[1],
                    fields[2].toInt(),
                    fields[3],
                    fields[4],
                    fields[5].toLongLong(),
                    fields[6].toLongLong(),
                    fields[7].toDouble()};
}

// The cause a prompt reports: "" for the prompts of an action that goes ahead,
// nullopt for a prompt the run does not expect. On a healthy database no failure
// is told: an add that another client's add meets waits for it.
std::optional<QString> promptCause(const QString &prompt)
{
    if (prompt == QStringLiteral("是否要保存当前数据?")
        || prompt == QStringLiteral("数据改动未保存，请确定是否要退出？")
        || prompt.startsWith(QStringLiteral("请确定是否要")))
        return QString();
    if (prompt.startsWith(QStringLiteral("费用 【")) && prompt.endsWith(QStringLiteral("】已经存在，请重新输入。")))
        return Duplicate;
    if (prompt.startsWith(QStringLiteral("费用【"))
        && (prompt.endsWith(QStringLiteral(
                "】在列表读出后已被其他用户修改，数据未保存。列表已刷新，请关闭编辑窗口后重新打开此费用。"))
            || prompt.endsWith(QStringLiteral("】在列表读出后已被其他用户修改，操作未执行。列表已刷新。"))))
        return ChangedByOther;
    if (prompt.startsWith(QStringLiteral("费用【"))
        && (prompt.endsWith(QStringLiteral("】已被其他用户删除，数据未保存。列表已刷新。"))
            || prompt.endsWith(QStringLiteral("】已被其他用户删除。列表已刷新。"))))
        return DeletedByOther;
    return std::nullopt;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// ---- A client: one process, one list window.

class Client {
public:
    Client(int number, const QString &logFile, int rounds, quint32 runSeed, int thinkMs)
        : m_number(number), m_log(logFile), m_rounds(rounds), m_runSeed(runSeed), m_thinkMs(thinkMs),
          m_random(runSeed * 31u + quint32(number))
    {
        for (const QString &name : NamePool) {
            for (const char *prefix :
                 {"请确定是否要删除费用【", "请确定是否要禁止查看费用【", "请确定是否要恢复查看费用【"})
                m_prompts.answer(QString::fromUtf8(prefix) + name + QStringLiteral("】?"), forms::MsgAnswer::Yes);
        }
        m_prompts.answer(QStringLiteral("数据改动未保存，请确定是否要退出？"), forms::MsgAnswer::Ok);
    }

    // Runs the rounds inside the list window's modal loop; false when the log cannot be written.
    bool run()
    {
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
        m_out.setDevice(&m_log);
        generatedCodes(); // asked before the window opens, on MainConn
        whenShown(&frmTariff::instance(), [this] { playRounds(); });
        try {
            frmTariff::instance().showModal();
        } catch (const ado::Error &error) {
            violation(QStringLiteral("open list"), 0, error.message());
        }
        m_out.flush();
        return m_out.status() == QTextStream::Ok;
    }

private:
    frmTariff &list() { return frmTariff::instance(); }
    flexgrid::FlexGrid *grid() { return list().Grid; }

    void playRounds()
    {
        try {
            if (!QTest::qWaitForWindowActive(&list())
                || !QTest::qWaitFor([this] { return grid()->cols() == listcolumns::Count; }))
                throw ado::Error(QStringLiteral("the list window did not come up"));
            QCoreApplication::processEvents();
            for (int round = 0; round < m_rounds; ++round) {
                playOneAction();
                if (m_thinkMs > 0)
                    QTest::qWait(m_thinkMs);
            }
        } catch (const ado::Error &error) {
            violation(QStringLiteral("round"), 0, error.message());
        }
        list().close();
    }

    // The data rows the grid shows, by row number.
    std::vector<int> itemRows()
    {
        std::vector<int> rows;
        for (int row = 1; row < grid()->rows(); ++row) {
            if (!grid()->textMatrix(row, listcolumns::Id).isEmpty())
                rows.push_back(row);
        }
        return rows;
    }

    void playOneAction()
    {
        const std::vector<int> rows = itemRows();
        const quint32 choice = m_random.bounded(100);
        if (rows.empty() || choice < 35) {
            addItem();
            return;
        }
        if (choice < 40) {
            refreshList();
            return;
        }
        const int row = rows[m_random.bounded(int(rows.size()))];
        if (choice < 70)
            editItem(row);
        else if (choice < 90)
            changeMark(row);
        else
            deleteItem(row);
    }

    Values nextValues() { return valuesOf(m_runSeed, Token{m_number, ++m_sequence}); }

    void addItem()
    {
        const Values values = nextValues();
        LogEntry entry{QStringLiteral("add"), {}, 0, values.description, {}, now()};
        entry.outcome = throughMenu(AddKey, [&] { entry.saveMs = typeAndSave(values); });
        entry.endMs = now();
        if (entry.outcome == Ok)
            entry.id = idOfWrite(values.description);
        record(entry);
        checkRowAfterWrite(entry);
    }

    void editItem(int row)
    {
        const Values values = nextValues();
        LogEntry entry{QStringLiteral("edit"), {}, rowId(row), values.description, rowDescription(row), now()};
        grid()->setRow(row);
        entry.outcome = throughMenu(ModifyKey, [&] { entry.saveMs = typeAndSave(values); });
        entry.endMs = now();
        record(entry);
        checkRowAfterWrite(entry);
    }

    void changeMark(int row)
    {
        const bool hiding = grid()->textMatrix(row, listcolumns::Mark).isEmpty();
        LogEntry entry{
            hiding ? QStringLiteral("hide") : QStringLiteral("unhide"), {}, rowId(row), {}, rowDescription(row), now()};
        grid()->setRow(row);
        entry.outcome = throughMenu(hiding ? HideKey : UnhideKey, {});
        entry.endMs = now();
        record(entry);
        checkRowAfterWrite(entry);
    }

    // Any item the list shows, the highest included: its identifier is then given
    // to the next new item, and the older lists must not reach that one.
    void deleteItem(int row)
    {
        LogEntry entry{QStringLiteral("delete"), {}, rowId(row), {}, rowDescription(row), now()};
        grid()->setRow(row);
        entry.outcome = throughMenu(DeleteKey, {});
        entry.endMs = now();
        record(entry);
    }

    // F5: the list read again, so that this client sees the others' changes.
    void refreshList()
    {
        LogEntry entry{QStringLiteral("refresh"), {}, 0, {}, {}, now()};
        const qsizetype promptsBefore = m_prompts.seen().size();
        QTest::keyClick(grid(), Qt::Key_F5);
        QCoreApplication::processEvents();
        entry.outcome = outcomeOfPrompts(promptsBefore);
        entry.endMs = now();
        record(entry);
    }

    int rowId(int row) { return grid()->textMatrix(row, listcolumns::Id).toInt(); }
    QString rowDescription(int row) { return grid()->textMatrix(row, listcolumns::Description); }

    // The item a reported add made: the one row with its description, which only
    // that add wrote (another client may already have changed or deleted it: 0).
    int idOfWrite(const QString &description)
    {
        const QVariant id = testdb::scalar(MdlTariff::MainConn(),
                                           QStringLiteral("select FYID from ZK_FYXX where SM = ?"), {description});
        return id.toInt();
    }

    // Right after a write reported done, its row holds what the write named by its
    // description stored, every column: this write's or a later one's of another client.
    // An add's row not found (another client may have deleted it at once) is judged at
    // the end, from the other clients' logs.
    void checkRowAfterWrite(const LogEntry &entry)
    {
        if (entry.outcome != Ok || entry.id == 0)
            return;
        const std::map<int, StoredRow> rows =
            readRows(MdlTariff::MainConn(), QStringLiteral(" where FYID = ?"), {entry.id});
        if (rows.empty())
            return; // deleted since by another client; the checks at the end judge it
        const QString differing = differingColumns(m_runSeed, rows.begin()->second);
        if (!differing.isEmpty())
            violation(entry.action, entry.id, QStringLiteral("right after the write the row differs in ") + differing);
    }

    // Opens the item menu with a right click on the current row, chooses the entry of
    // `key` and, when the editor opens, runs `inEditor` in it and closes the editor
    // if it stays open. Returns the outcome the prompts meanwhile reported.
    QString throughMenu(const QString &key, const std::function<void()> &inEditor)
    {
        const qsizetype promptsBefore = m_prompts.seen().size();
        bool editorSeen = false;
        QTimer editorWatch;
        QObject::connect(&editorWatch, &QTimer::timeout, [&] {
            frmEditTariff &editor = editorwindow::editor();
            if (editorSeen || !editor.isVisible() || wait::active()) // not inside the editor's reads
                return;
            editorSeen = true;
            inEditor ? inEditor() : editor.done(QDialog::Rejected);
            if (editor.isVisible())
                editor.close(); // after a refusal the close guard asks, answered OK
        });
        editorWatch.start(2);

        // On the current row, which a right click makes current again.
        QTest::mouseClick(grid()->viewport(), Qt::RightButton, {}, grid()->visualRect(grid()->currentIndex()).center());
        auto *menuXP = list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"));
        QMenu *menu = menuXP ? menuXP->openMenu() : nullptr;
        QAction *entry = menu && menu->isVisible() ? menu->findChild<QAction *>(key) : nullptr;
        if (!entry)
            throw ado::Error(QStringLiteral("the item menu has no entry ") + key);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QCoreApplication::processEvents(); // the item event is queued; the editor's loop runs inside
        if (inEditor && !editorSeen)
            throw ado::Error(QStringLiteral("the editor did not open"));
        return outcomeOfPrompts(promptsBefore);
    }

    // Ok when the prompts since `first` were those of an action going ahead; the
    // cause of the first refusal; a violation for any prompt the run does not expect.
    QString outcomeOfPrompts(qsizetype first)
    {
        QString outcome = Ok;
        for (qsizetype i = first; i < m_prompts.seen().size(); ++i) {
            const QString &text = m_prompts.seen()[i].text;
            const std::optional<QString> cause = promptCause(text);
            if (!cause)
                return Violation + QStringLiteral(": unexpected prompt \"") + text + u'"';
            if (!cause->isEmpty() && outcome == Ok)
                outcome = *cause;
        }
        return outcome;
    }

    // Types every field over what the editor shows, as a user does (the name first:
    // it makes the input code, which some writes then type over), and clicks save.
    // Returns how long the save took, in milliseconds.
    double typeAndSave(const Values &values)
    {
        retype(editorwindow::box("txtName"), values.name);
        if (values.codeByHand)
            retype(editorwindow::box("txtPinyin"), values.code);
        retype(editorwindow::box("txtUnit"), values.unit);
        retype(editorwindow::box("txtPrice"), QString::number(values.price));
        retype(editorwindow::box("TxtBZPrice"), QString::number(values.standard));
        retype(editorwindow::explainBox(), values.description);
        QElapsedTimer saving;
        saving.start();
        QTest::mouseClick(editorwindow::button("cmdOK"), Qt::LeftButton);
        return saving.nsecsElapsed() / 1e6;
    }

    template <class Box>
    void retype(Box *box, const QString &text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        typing::typeText(box, text);
    }

    void record(const LogEntry &entry) { m_out << logLine(entry) << '\n'; }
    void violation(const QString &action, int id, const QString &what)
    {
        const qint64 at = now();
        record({action, Violation + QStringLiteral(": ") + what, id, {}, {}, at, at});
    }

    int m_number;
    QFile m_log;
    QTextStream m_out;
    int m_rounds;
    quint32 m_runSeed;
    int m_thinkMs;
    QRandomGenerator m_random;
    int m_sequence = 0;
    msgprompts::Prompts m_prompts;
};

QtMessageHandler standardMessageHandler = nullptr;

// The offscreen platform says so at every menu and message box; other messages pass.
void dropPlatformNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("This plugin does not support")))
        standardMessageHandler(type, context, message);
}

struct ClientOptions {
    int number;
    QString address;
    QString logFile;
    int rounds;
    quint32 runSeed;
    int thinkMs;
};

int runClient(const ClientOptions &options)
{
    standardMessageHandler = qInstallMessageHandler(dropPlatformNotices);
    try {
        ComPtr<ado::Connection> connection = ado::Connection::create();
        connection->open(ado::ConnectionTarget::parse(options.address));
        testdb::makeMainConn(connection.get());
        Client client(options.number, options.logFile, options.rounds, options.runSeed, options.thinkMs);
        const bool logged = client.run();
        MdlTariff::SetMainConn(nullptr);
        connection->close();
        return logged ? 0 : 2;
    } catch (const ado::Error &error) {
        std::fprintf(stderr, "load_fees client: %s\n", qPrintable(error.message()));
        return 2;
    }
}

// ---- The checks of the whole run.

struct ClientLog {
    int number;
    std::vector<LogEntry> entries;
};

class Checks {
public:
    void fail(const QString &text) { m_violations << text; }
    const QStringList &violations() const { return m_violations; }

    void expectNoRows(ado::_Connection *connection, const QString &sql, const QString &what)
    {
        ado::Recordset records;
        records.open(sql, connection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, {});
        for (; !records.eof(); records.moveNext())
            fail(what + QStringLiteral(": ") + records.value(0).toString());
    }

private:
    QStringList m_violations;
};

// Every change a client was told was made left one history row, and no other did.
void checkPriceHistory(ado::_Connection *connection, const std::vector<ClientLog> &logs, Checks &checks)
{
    using pricehistory::Action;
    const std::pair<QString, Action> kinds[] = {{QStringLiteral("add"), Action::Add},
                                                {QStringLiteral("edit"), Action::Edit},
                                                {QStringLiteral("delete"), Action::Delete},
                                                {QStringLiteral("hide"), Action::Hide},
                                                {QStringLiteral("unhide"), Action::Unhide}};
    for (const auto &[kind, action] : kinds) {
        int told = 0;
        for (const ClientLog &log : logs) {
            for (const LogEntry &entry : log.entries)
                told += entry.action == kind && entry.outcome == Ok ? 1 : 0;
        }
        ado::Recordset rows;
        rows.open(QStringLiteral("select count(*) from ZK_FYJGLS where CZ = ?"), connection, ado::adOpenStatic,
                  ado::adLockReadOnly, ado::adOptionUnspecified, {pricehistory::actionText(action)});
        const int kept = rows.value(0).toInt();
        if (kept != told)
            checks.fail(QStringLiteral("%1 clients were told of %2 %3s, the price history holds %4")
                            .arg(logs.size())
                            .arg(told)
                            .arg(kind)
                            .arg(kept));
    }
}

// One action of one client.
struct Action {
    int client;
    LogEntry entry;
};

QString describe(const Action &action)
{
    return QStringLiteral("client %1's %2 of item %3 (%4)")
        .arg(action.client)
        .arg(action.entry.action)
        .arg(action.entry.id)
        .arg(action.entry.written.isEmpty() ? action.entry.baseline : action.entry.written);
}

// What the logs say of one item. An identifier can stand for several items one after
// another (a new item takes the highest one once it is free), so an item is known by
// the description its add wrote, and every later write by the description it was
// made over.
struct ItemHistory {
    int id = 0;
    const Action *add = nullptr;
    std::vector<const Action *> edits;   // saved
    std::vector<const Action *> marks;   // hides and unhides done
    std::vector<const Action *> deletes; // done
    std::vector<const Action *> refused; // changed or deleted by another client
};

class RunCheck {
public:
    RunCheck(const std::vector<ClientLog> &logs, quint32 runSeed, Checks &checks) : m_runSeed(runSeed), m_checks(checks)
    {
        for (const ClientLog &log : logs) {
            for (const LogEntry &entry : log.entries)
                m_actions.push_back({log.number, entry});
        }
        collect();
    }

    void against(const std::map<int, StoredRow> &table)
    {
        for (const auto &[id, row] : table)
            checkStoredRow(id, row);
        for (const auto &[item, history] : m_items)
            checkHistory(history, table);
    }

private:
    // The description the add of the item holding `description` wrote: saved edits
    // lead back from each value to the one it was saved over.
    QString itemOf(QString description) const
    {
        for (std::size_t step = 0; step <= m_savedOver.size(); ++step) {
            const auto before = m_savedOver.find(description);
            if (before == m_savedOver.end())
                return description;
            description = before->second;
        }
        return description; // a loop of saves, which the edit chain reports
    }

    // The item an action is on; empty for a refresh.
    QString itemOf(const LogEntry &entry) const
    {
        return itemOf(entry.action == QStringLiteral("add") ? entry.written : entry.baseline);
    }

    void collect()
    {
        for (const Action &action : m_actions) {
            if (action.entry.action == QStringLiteral("edit") && action.entry.outcome == Ok)
                m_savedOver[action.entry.written] = action.entry.baseline;
        }
        // An add not found right after it gets its identifier from the actions of the
        // clients whose lists showed the item.
        std::map<QString, int> idOfItem;
        for (const Action &action : m_actions) {
            if (action.entry.id != 0 && action.entry.action != QStringLiteral("refresh"))
                idOfItem[itemOf(action.entry)] = action.entry.id;
        }
        for (Action &action : m_actions) {
            const LogEntry &entry = action.entry;
            if (entry.outcome.startsWith(Violation)) {
                m_checks.fail(QStringLiteral("client %1, %2 of item %3: %4")
                                  .arg(action.client)
                                  .arg(entry.action)
                                  .arg(entry.id)
                                  .arg(entry.outcome));
                continue;
            }
            if (entry.action == QStringLiteral("refresh"))
                continue;
            const QString item = itemOf(entry);
            if (entry.action == QStringLiteral("add") && entry.outcome == Ok && entry.id == 0) {
                action.entry.id = idOfItem.count(item) ? idOfItem[item] : 0;
                if (action.entry.id == 0)
                    m_checks.fail(QStringLiteral("client %1's add of %2 was reported saved, but its row was never "
                                                 "there: not right after the write, not in any list, not at the end")
                                      .arg(action.client)
                                      .arg(entry.written));
            }
            if (!entry.written.isEmpty() && entry.outcome == Ok)
                m_written[entry.written] = &action;
            if (action.entry.id == 0)
                continue;
            ItemHistory &history = m_items[item];
            history.id = action.entry.id;
            if (entry.outcome == ChangedByOther || entry.outcome == DeletedByOther)
                history.refused.push_back(&action);
            if (entry.outcome != Ok)
                continue;
            if (entry.action == QStringLiteral("add")) {
                history.add = &action;
            } else if (entry.action == QStringLiteral("edit")) {
                history.edits.push_back(&action);
            } else if (entry.action == QStringLiteral("delete")) {
                history.deletes.push_back(&action);
            } else {
                history.marks.push_back(&action);
            }
        }
    }

    // Every row holds what the write named by its description stored, a write some
    // client was told had succeeded, on this item.
    void checkStoredRow(int id, const StoredRow &row)
    {
        const QString differing = differingColumns(m_runSeed, row);
        if (!differing.isEmpty())
            m_checks.fail(QStringLiteral("item %1 (%2) differs in %3 from what was saved")
                              .arg(id)
                              .arg(row.description, differing));
        const auto write = m_written.find(row.description);
        if (write == m_written.end())
            m_checks.fail(QStringLiteral("item %1 (%2) is in the table, but no client was told it was saved")
                              .arg(id)
                              .arg(row.description));
        else if (write->second->entry.id != id)
            m_checks.fail(QStringLiteral("item %1 holds %2").arg(id).arg(describe(*write->second)));
    }

    // The table's row of the item, unless its identifier now holds another item.
    std::optional<StoredRow> rowOfItem(const ItemHistory &history, const std::map<int, StoredRow> &table) const
    {
        const auto row = table.find(history.id);
        if (row == table.end() || !history.add || itemOf(row->second.description) != history.add->entry.written)
            return std::nullopt;
        return row->second;
    }

    void checkHistory(const ItemHistory &history, const std::map<int, StoredRow> &table)
    {
        const int id = history.id;
        const std::optional<StoredRow> row = rowOfItem(history, table);
        if (!history.add) {
            if (!history.edits.empty() || !history.marks.empty())
                m_checks.fail(QStringLiteral("item %1 was written, but no add of it was reported").arg(id));
            return;
        }
        const std::set<QString> last = checkEditChain(history);
        checkDeletes(id, history, row.has_value());
        if (row && history.deletes.empty()) {
            if (!last.count(row->description))
                m_checks.fail(
                    QStringLiteral("item %1 holds %2, which no last save of it wrote").arg(id).arg(row->description));
            checkMark(id, history, row->ckbz);
        } else if (!row && history.deletes.empty()) {
            m_checks.fail(QStringLiteral("item %1 (%2) is missing, and no delete of it was reported")
                              .arg(id)
                              .arg(QStringList(last.begin(), last.end()).join(QStringLiteral(", "))));
        }
        checkRefusals(history);
    }

    // Saved edits follow one another: each was made over the values the one before
    // stored. Two saved over the same values is a lost update. Returns the values
    // that no saved edit replaced: one, unless an update was lost.
    std::set<QString> checkEditChain(const ItemHistory &history)
    {
        std::multimap<QString, const Action *> byBaseline;
        for (const Action *edit : history.edits)
            byBaseline.emplace(edit->entry.baseline, edit);
        std::set<QString> held{history.add->entry.written}; // every value the item held
        std::set<QString> last;
        std::vector<QString> toFollow{history.add->entry.written};
        while (!toFollow.empty()) {
            const QString current = toFollow.back();
            toFollow.pop_back();
            const auto [first, end] = byBaseline.equal_range(current);
            if (first == end)
                last.insert(current);
            else
                m_superseded.insert(current);
            if (first != end && std::next(first) != end)
                m_checks.fail(QStringLiteral("lost update: %1 and %2 were both saved over %3")
                                  .arg(describe(*first->second), describe(*std::next(first)->second), current));
            for (auto edit = first; edit != end; ++edit) {
                if (held.insert(edit->second->entry.written).second)
                    toFollow.push_back(edit->second->entry.written);
            }
        }
        for (const Action *edit : history.edits) {
            if (!held.count(edit->entry.baseline))
                m_checks.fail(QStringLiteral("%1 was saved over %2, which the item never held")
                                  .arg(describe(*edit), edit->entry.baseline));
        }
        return last;
    }

    // One delete at most is done; nothing is reported done on the item after it.
    void checkDeletes(int id, const ItemHistory &history, bool inTable)
    {
        if (history.deletes.empty())
            return;
        if (history.deletes.size() > 1)
            m_checks.fail(QStringLiteral("item %1 was reported deleted %2 times").arg(id).arg(history.deletes.size()));
        if (inTable)
            m_checks.fail(QStringLiteral("item %1 was reported deleted, but is in the table").arg(id));
        const qint64 deletedAt = history.deletes.front()->entry.endMs;
        for (const std::vector<const Action *> *writes : {&history.edits, &history.marks}) {
            for (const Action *write : *writes) {
                if (write->entry.startMs > deletedAt)
                    m_checks.fail(
                        QStringLiteral("%1 was reported done after the item was deleted").arg(describe(*write)));
            }
        }
    }

    // The hidden mark is that of a hide or unhide (or the add) that no other was
    // started after it had ended.
    void checkMark(int id, const ItemHistory &history, int ckbz)
    {
        std::vector<std::pair<const Action *, int>> writes{{history.add, 0}};
        for (const Action *mark : history.marks)
            writes.emplace_back(mark, mark->entry.action == QStringLiteral("hide") ? 1 : 0);
        for (const auto &[write, value] : writes) {
            const bool followedByAnother = std::any_of(writes.begin(), writes.end(), [&](const auto &other) {
                return other.first->entry.startMs > write->entry.endMs;
            });
            if (!followedByAnother && value == (ckbz != 0))
                return;
        }
        m_checks.fail(QStringLiteral("item %1's CKBZ is %2, which no last hide or unhide wrote").arg(id).arg(ckbz));
    }

    // A write refused for a change by another client was made over values another
    // save replaced, or on an item that was deleted (its identifier may have gone to a
    // new item); one refused for a delete met an item reported deleted.
    void checkRefusals(const ItemHistory &history)
    {
        for (const Action *refusal : history.refused) {
            const bool deleted = !history.deletes.empty();
            const bool changed = m_superseded.count(refusal->entry.baseline) > 0 || deleted;
            if (refusal->entry.outcome == ChangedByOther && !changed)
                m_checks.fail(QStringLiteral("%1 was refused as changed by another client, but no save replaced %2 "
                                             "and no delete was reported")
                                  .arg(describe(*refusal), refusal->entry.baseline));
            if (refusal->entry.outcome == DeletedByOther && !deleted)
                m_checks.fail(QStringLiteral("%1 was refused as deleted by another client, but no delete was reported")
                                  .arg(describe(*refusal)));
        }
    }

    quint32 m_runSeed;
    Checks &m_checks;
    std::vector<Action> m_actions;
    std::map<QString, ItemHistory> m_items;      // by the description the item's add wrote
    std::map<QString, QString> m_savedOver;      // a saved edit's description: the one it replaced
    std::map<QString, const Action *> m_written; // every description a reported save wrote
    std::set<QString> m_superseded;              // descriptions another save replaced
};

std::vector<ClientLog> readLogs(const QDir &folder, int clients, Checks &checks)
{
    std::vector<ClientLog> logs;
    for (int number = 1; number <= clients; ++number) {
        QFile file(folder.filePath(QStringLiteral("client%1.log").arg(number)));
        ClientLog log{number, {}};
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            checks.fail(QStringLiteral("client %1 left no log").arg(number));
        while (!file.atEnd()) {
            const std::optional<LogEntry> entry = parseLogLine(QString::fromUtf8(file.readLine()).chopped(1));
            if (entry)
                log.entries.push_back(*entry);
            else
                checks.fail(QStringLiteral("client %1's log has an unreadable line").arg(number));
        }
        logs.push_back(std::move(log));
    }
    return logs;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(std::ceil(fraction * values.size())) - 1);
    return values[index];
}

void printSummary(const std::vector<ClientLog> &logs, int clients, int rounds, int thinkMs)
{
    int actions = 0;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = 0;
    std::vector<double> saves;
    std::vector<double> adds;        // the saves of adds alone
    std::map<QString, int> outcomes; // "action: outcome"
    for (const ClientLog &log : logs) {
        for (const LogEntry &entry : log.entries) {
            if (entry.outcome.startsWith(Violation))
                continue;
            ++actions;
            first = std::min(first, entry.startMs);
            last = std::max(last, entry.endMs);
            if (entry.saveMs >= 0)
                saves.push_back(entry.saveMs);
            if (entry.saveMs >= 0 && entry.action == QStringLiteral("add"))
                adds.push_back(entry.saveMs);
            ++outcomes[entry.action + QStringLiteral(": ") + entry.outcome];
        }
    }
    const double seconds = std::max<qint64>(last - first, 1) / 1000.0;
    std::printf("%d clients x %d rounds, think time %d ms: %d actions in %.1f s, %.1f actions/s\n", clients, rounds,
                thinkMs, actions, seconds, actions / seconds);
    std::printf("save (click to return, %zu saves): median %.1f ms, 99th percentile %.1f ms\n", saves.size(),
                percentile(saves, 0.5), percentile(saves, 0.99));
    std::printf("add (click to return, %zu adds): median %.1f ms, 99th percentile %.1f ms\n", adds.size(),
                percentile(adds, 0.5), percentile(adds, 0.99));
    std::printf("actions by outcome (refusals by cause):\n");
    for (const auto &[outcome, count] : outcomes)
        std::printf("  %-40s %d\n", qPrintable(outcome), count);
}

// Every insert and update of a fee item waits a moment before it writes: the time
// between the component's reads and its write grows, so that clients meet there
// often even in a short run.
void delayWrites(ado::_Connection *connection, int delayMs)
{
    connection->Execute(QStringLiteral("create function load_delay() returns trigger language plpgsql as "
                                       "$$ begin perform pg_sleep(%1); return new; end $$")
                            .arg(delayMs / 1000.0));
    connection->Execute(QStringLiteral("create trigger load_delay before insert or update on ZK_FYXX "
                                       "for each row execute function load_delay()"));
}

// Faults of the database for the run to find.
enum class Fault {
    None,
    StandardPrice, // every write of a fee item stores its price as the standard price
    StaysHidden,   // an unhide leaves the item hidden
    DropsInserts,  // every seventh insert is dropped without a word
    LosesHistory,  // every price history row is deleted once written, its insert counted
};

void storeStandardPriceAsPrice(ado::_Connection *connection, testdb::Backend backend)
{
    if (backend == testdb::Backend::Postgres) {
        connection->Execute(QStringLiteral("create function load_tamper() returns trigger language plpgsql as "
                                           "$$ begin new.BZJG := new.DJ; return new; end $$"));
        connection->Execute(QStringLiteral("create trigger load_tamper before insert or update on ZK_FYXX "
                                           "for each row execute function load_tamper()"));
        return;
    }
    for (const char *event : {"insert", "update"})
        connection->Execute(QStringLiteral("create trigger load_tamper_%1 after %1 on ZK_FYXX begin "
                                           "update ZK_FYXX set BZJG = DJ where FYID = new.FYID; end")
                                .arg(QLatin1String(event)));
}

void keepItemsHidden(ado::_Connection *connection, testdb::Backend backend)
{
    if (backend == testdb::Backend::Postgres) {
        connection->Execute(QStringLiteral("create function load_stays_hidden() returns trigger language plpgsql as "
                                           "$$ begin if old.CKBZ = 1 and new.CKBZ = 0 then new.CKBZ := 1; end if; "
                                           "return new; end $$"));
        connection->Execute(QStringLiteral("create trigger load_stays_hidden before update on ZK_FYXX "
                                           "for each row execute function load_stays_hidden()"));
        return;
    }
    connection->Execute(QStringLiteral("create trigger load_stays_hidden after update of CKBZ on ZK_FYXX "
                                       "when old.CKBZ = 1 and new.CKBZ = 0 begin "
                                       "update ZK_FYXX set CKBZ = 1 where FYID = new.FYID; end"));
}

void dropInserts(ado::_Connection *connection, testdb::Backend backend)
{
    if (backend == testdb::Backend::Postgres) {
        connection->Execute(QStringLiteral("create sequence load_inserts"));
        connection->Execute(QStringLiteral("create function load_drop() returns trigger language plpgsql as "
                                           "$$ begin if nextval('load_inserts') % 7 = 0 then return null; end if; "
                                           "return new; end $$"));
        connection->Execute(QStringLiteral("create trigger load_drop before insert on ZK_FYXX "
                                           "for each row execute function load_drop()"));
        return;
    }
    connection->Execute(QStringLiteral("create table load_inserts (n integer)"));
    connection->Execute(QStringLiteral("insert into load_inserts values (0)"));
    connection->Execute(QStringLiteral("create trigger load_drop before insert on ZK_FYXX begin "
                                       "update load_inserts set n = n + 1; "
                                       "select raise(ignore) where (select n from load_inserts) % 7 = 0; end"));
}

void deleteHistoryRows(ado::_Connection *connection, testdb::Backend backend)
{
    if (backend == testdb::Backend::Postgres) {
        connection->Execute(
            QStringLiteral("create function load_lose_history() returns trigger language plpgsql as "
                           "$$ begin delete from ZK_FYJGLS where LSID = new.LSID; return null; end $$"));
        connection->Execute(QStringLiteral("create trigger load_lose_history after insert on ZK_FYJGLS "
                                           "for each row execute function load_lose_history()"));
        return;
    }
    connection->Execute(QStringLiteral("create trigger load_lose_history after insert on ZK_FYJGLS begin "
                                       "delete from ZK_FYJGLS where LSID = new.LSID; end"));
}

void installFault(ado::_Connection *connection, testdb::Backend backend, Fault fault)
{
    if (fault == Fault::StandardPrice)
        storeStandardPriceAsPrice(connection, backend);
    else if (fault == Fault::StaysHidden)
        keepItemsHidden(connection, backend);
    else if (fault == Fault::DropsInserts)
        dropInserts(connection, backend);
    else if (fault == Fault::LosesHistory)
        deleteHistoryRows(connection, backend);
}

std::optional<Fault> faultNamed(const QString &name)
{
    const std::pair<const char *, Fault> faults[] = {{"", Fault::None},
                                                     {"standard-price", Fault::StandardPrice},
                                                     {"stays-hidden", Fault::StaysHidden},
                                                     {"drops-inserts", Fault::DropsInserts},
                                                     {"loses-history", Fault::LosesHistory}};
    for (const auto &[faultName, fault] : faults) {
        if (name == QLatin1String(faultName))
            return fault;
    }
    return std::nullopt;
}

struct RunOptions {
    testdb::Backend backend;
    int clients;
    int rounds;
    quint32 seed;
    int thinkMs;
    int writeDelayMs;
    Fault fault;
};

ComPtr<ado::Connection> setUpRun(const RunOptions &options)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(options.backend);
    demodb::setUpDatabase(connection.get(), demodb::Samples::No);
    if (options.writeDelayMs > 0)
        delayWrites(connection.get(), options.writeDelayMs);
    installFault(connection.get(), options.backend, options.fault);
    testdb::makeMainConn(connection.get()); // the input codes of the checks
    return connection;
}

int runLoad(const RunOptions &options)
{
    if (options.backend == testdb::Backend::Postgres && qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG")) {
        std::fprintf(stderr, "load_fees: FEELEDGER_TEST_PG is not set; start scripts/pg-test-server "
                             "and export its address\n");
        return 2;
    }
    if (options.backend == testdb::Backend::Sqlite && options.writeDelayMs > 0) {
        std::fprintf(stderr, "load_fees: --write-delay needs PostgreSQL\n");
        return 2;
    }
    QTemporaryDir folder;
    ComPtr<ado::Connection> connection;
    try {
        connection = setUpRun(options);
    } catch (const ado::Error &error) {
        std::fprintf(stderr, "load_fees: cannot set up the database: %s\n", qPrintable(error.message()));
        return 2;
    }
    Checks checks;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int number = 1; number <= options.clients; ++number) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--client"), QString::number(number), QStringLiteral("--db"),
                        testdb::databaseAddress(options.backend), QStringLiteral("--rounds"),
                        QString::number(options.rounds), QStringLiteral("--seed"), QString::number(options.seed),
                        QStringLiteral("--think"), QString::number(options.thinkMs), QStringLiteral("--log"),
                        folder.filePath(QStringLiteral("client%1.log").arg(number))});
        processes.push_back(std::move(process));
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        QProcess &process = *processes[i];
        if (!process.waitForFinished(900000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            checks.fail(
                QStringLiteral("client %1 did not finish cleanly (exit code %2)").arg(i + 1).arg(process.exitCode()));
    }

    const std::vector<ClientLog> logs = readLogs(QDir(folder.path()), options.clients, checks);
    try {
        checks.expectNoRows(connection.get(),
                            QStringLiteral("select coalesce(FYMC, '') || '/' || coalesce(DW, '') from ZK_FYXX "
                                           "group by coalesce(FYMC, ''), coalesce(DW, '') having count(*) > 1"),
                            QStringLiteral("name and unit twice"));
        RunCheck(logs, options.seed, checks).against(readRows(connection.get()));
        checkPriceHistory(connection.get(), logs, checks);
    } catch (const ado::Error &error) {
        checks.fail(QStringLiteral("cannot check the table: ") + error.message());
    }
    printSummary(logs, options.clients, options.rounds, options.thinkMs);
    for (const QString &violation : checks.violations())
        std::printf("VIOLATION: %s\n", qPrintable(violation));
    std::printf("%s\n", checks.violations().isEmpty() ? "no violation" : "FAILED");
    MdlTariff::SetMainConn(nullptr);
    connection->close();
    return checks.violations().isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The clients' windows are never on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption backend(QStringLiteral("backend"),
                                     QStringLiteral("postgres (the test server) or sqlite (a file)"),
                                     QStringLiteral("name"), QStringLiteral("postgres"));
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("client processes"), QStringLiteral("n"),
                                     QStringLiteral("8"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("actions per client"), QStringLiteral("n"),
                                    QStringLiteral("30"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("n"),
                                  QStringLiteral("1"));
    const QCommandLineOption think(QStringLiteral("think"),
                                   QStringLiteral("milliseconds a client waits after each action"),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption writeDelay(QStringLiteral("write-delay"),
                                        QStringLiteral("milliseconds each insert and update waits before it writes"),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption tamper(
        QStringLiteral("tamper"),
        QStringLiteral("a trigger that the run must find: standard-price (DJ stored as BZJG on every write), "
                       "stays-hidden (an unhide leaves the item hidden), drops-inserts (every seventh insert) or "
                       "loses-history (every price history row, once written)"),
        QStringLiteral("fault"));
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("run as client number n"),
                                    QStringLiteral("n"));
    const QCommandLineOption database(QStringLiteral("db"), QStringLiteral("a client's database"),
                                      QStringLiteral("address"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("a client's log file"), QStringLiteral("file"));
    parser.addOptions({backend, clients, rounds, seed, think, writeDelay, tamper, client, database, log});
    parser.addHelpOption();
    parser.process(application);
    const int roundCount = parser.value(rounds).toInt();
    const quint32 runSeed = parser.value(seed).toUInt();
    const int thinkMs = parser.value(think).toInt();
    if (parser.isSet(client))
        return runClient(
            {parser.value(client).toInt(), parser.value(database), parser.value(log), roundCount, runSeed, thinkMs});
    const QString backendName = parser.value(backend);
    if (backendName != QStringLiteral("postgres") && backendName != QStringLiteral("sqlite")) {
        std::fprintf(stderr, "load_fees: --backend is postgres or sqlite\n");
        return 2;
    }
    const std::optional<Fault> fault = faultNamed(parser.value(tamper));
    if (!fault) {
        std::fprintf(stderr, "load_fees: --tamper is standard-price, stays-hidden, drops-inserts or loses-history\n");
        return 2;
    }
    return runLoad({backendName == QStringLiteral("sqlite") ? testdb::Backend::Sqlite : testdb::Backend::Postgres,
                    parser.value(clients).toInt(), roundCount, runSeed, thinkMs, parser.value(writeDelay).toInt(),
                    *fault});
}
