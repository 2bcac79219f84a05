// A load run on the PostgreSQL test server (FEELEDGER_TEST_PG): client processes,
// each with its widgets on its one thread, add, edit, hide, unhide and delete fee
// items at the same time through the list window's item menu and the editor's
// save, as a user would. Each touches only items it added itself, but all draw
// names and units from one small pool, so that they collide on purpose. Each logs
// every write it was told had succeeded and every one it saw refused. Afterwards
// the table is checked: no identifier twice, no two items with the same name and
// unit, every client's items as it left them, and nothing in the table that no
// client was told about.
//
//   load_fees [--clients N] [--rounds N] [--seed N] [--write-delay MS]
//
// Prints the throughput and the refusals by cause. Exits 0 when every check
// holds, 1 on any violation, 2 when the run could not be made.

#include "data/mainconn.h"
#include "editorwindow.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "prompts.h"
#include "setup.h"
#include "smartmenu/smartmenu.h"
#include "testdb.h"

#include "ado/recordset.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Twelve names whose input codes the character table gives, three units (one
// empty): 36 items at most can exist at once, far fewer than the clients try to add.
const QStringList NamePool = {
    QStringLiteral("挂号费"), QStringLiteral("诊查费"), QStringLiteral("血常规"), QStringLiteral("尿常规"),
    QStringLiteral("肝功能"), QStringLiteral("肾功能"), QStringLiteral("心电图"), QStringLiteral("换药"),
    QStringLiteral("静脉注射"), QStringLiteral("肌肉注射"), QStringLiteral("空腹血糖"), QStringLiteral("清创缝合"),
};
// "" is bound as an empty text, not as NULL.
const QStringList UnitPool = {QStringLiteral("次"), QStringLiteral("项"), QStringLiteral("")};

const QString AddKey = QStringLiteral("Add");
const QString DeleteKey = QStringLiteral("Del");
const QString ModifyKey = QStringLiteral("Mod");
const QString HideKey = QStringLiteral("No");
const QString UnhideKey = QStringLiteral("Yes");

const QString Ok = QStringLiteral("ok");
const QString Violation = QStringLiteral("violation");

struct ItemState {
    QString name;
    QString unit;
    double price = 0;
    bool hidden = false;

    bool operator==(const ItemState &other) const
    {
        return name == other.name && unit == other.unit && price == other.price && hidden == other.hidden;
    }
};

QString describe(int id, const ItemState &state)
{
    return QStringLiteral("%1 %2/%3 %4%5")
        .arg(id)
        .arg(state.name, state.unit)
        .arg(state.price)
        .arg(state.hidden ? QStringLiteral(" hidden") : QString());
}

// One line of a client's log: an action, "ok" or the cause of its refusal (or
// "violation: " and what went wrong), and the item as the action left it.
struct LogEntry {
    QString action;
    QString outcome;
    int id = 0;
    ItemState state;
};

QString logLine(const LogEntry &entry)
{
    const QString hidden = entry.state.hidden ? QStringLiteral("1") : QStringLiteral("0");
    return QStringList{entry.action,     entry.outcome,    QString::number(entry.id), entry.state.name,
                       entry.state.unit, QString::number(entry.state.price), hidden}
        .join(u'\t');
}

std::optional<LogEntry> parseLogLine(const QString &line)
{
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 7)
        return std::nullopt;
    const ItemState state{fields[3], fields[4], fields[5].toDouble(), fields[6] == u'1'};
    return LogEntry{fields[0], fields[1], fields[2].toInt(), state};
}

// The refusal a prompt reports, "" for the prompts of a write that goes ahead.
QString refusalCause(const QString &prompt)
{
    if (prompt.endsWith(QStringLiteral("已经存在，请重新输入。")))
        return QStringLiteral("duplicate check");
    if (prompt == QStringLiteral("数据保存失败！"))
        return QStringLiteral("save failed");
    if (prompt == QStringLiteral("项目操作失败!"))
        return QStringLiteral("item action failed");
    if (prompt == QStringLiteral("是否要保存当前数据?") || prompt == QStringLiteral("数据改动未保存，请确定是否要退出？")
        || prompt.startsWith(QStringLiteral("请确定是否要")))
        return QString();
    return QStringLiteral("other: ") + prompt;
}

// The items of ZK_FYXX that `condition` selects (all for ""), by identifier.
std::map<int, ItemState> readItems(ado::_Connection *connection, const QString &condition = QString(),
                                   const QVariantList &values = {})
{
    ado::Recordset records;
    records.open(QStringLiteral("select FYID, coalesce(FYMC, ''), coalesce(DW, ''), DJ, coalesce(CKBZ, 0) "
                                "from ZK_FYXX")
                     + condition,
                 connection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, values);
    std::map<int, ItemState> items;
    for (; !records.eof(); records.moveNext())
        items[records.value(0).toInt()] = {records.value(1).toString(), records.value(2).toString(),
                                           records.value(3).toDouble(), records.value(4).toInt() != 0};
    return items;
}

// ---- A client: one process, one list window, its own items.

class Client {
public:
    Client(const QString &logFile, int rounds, quint32 seed) : m_log(logFile), m_rounds(rounds), m_random(seed)
    {
        for (const QString &name : NamePool) {
            for (const char *prefix : {"请确定是否要删除费用【", "请确定是否要禁止查看费用【", "请确定是否要恢复查看费用【"})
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
        QTimer::singleShot(0, &frmTariff::instance(), [this] { playRounds(); });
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

    void playRounds()
    {
        try {
            if (!QTest::qWaitForWindowActive(&list()) || !QTest::qWaitFor([this] { return list().Grid->cols() == ListColumn::Count; }))
                throw ado::Error(QStringLiteral("the list window did not come up"));
            QCoreApplication::processEvents();
            for (int round = 0; round < m_rounds; ++round)
                playOneAction();
        } catch (const ado::Error &error) {
            violation(QStringLiteral("round"), 0, error.message());
        }
        list().close();
    }

    void playOneAction()
    {
        if (m_items.empty() || m_random.bounded(10) < 4) {
            addItem();
            return;
        }
        auto item = m_items.begin();
        std::advance(item, m_random.bounded(int(m_items.size())));
        const int id = item->first;
        const quint32 choice = m_random.bounded(10);
        if (choice < 4)
            editItem(id);
        else if (choice < 8)
            changeMark(id);
        else
            deleteItem(id);
    }

    ItemState randomState()
    {
        return {NamePool[m_random.bounded(NamePool.size())], UnitPool[m_random.bounded(UnitPool.size())],
                m_random.bounded(1, 500) + 0.5, false};
    }

    void addItem()
    {
        const ItemState state = randomState();
        const QString refusal = throughMenu(AddKey, [this, state] { fillAndSave(state); });
        if (!refusal.isEmpty()) {
            record({QStringLiteral("add"), refusal, 0, state});
            return;
        }
        // Name and unit are unique, so the one item that has them is the one just added.
        const QVariant id = testdb::scalar(MdlTariff::MainConn(),
                                           QStringLiteral("select FYID from ZK_FYXX where coalesce(FYMC, '') = ? "
                                                          "and coalesce(DW, '') = ?"),
                                           {state.name, state.unit});
        if (id.toString().isEmpty()) {
            violation(QStringLiteral("add"), 0, QStringLiteral("reported as saved but not in the table"));
            return;
        }
        m_items[id.toInt()] = state;
        record({QStringLiteral("add"), Ok, id.toInt(), state});
        checkOwnItem(QStringLiteral("add"), id.toInt());
    }

    void editItem(int id)
    {
        ItemState state = randomState();
        state.hidden = m_items[id].hidden;
        if (!selectRow(id, QStringLiteral("edit")))
            return;
        const QString refusal = throughMenu(ModifyKey, [this, state] { fillAndSave(state); });
        if (refusal.isEmpty())
            m_items[id] = state;
        record({QStringLiteral("edit"), refusal.isEmpty() ? Ok : refusal, id, m_items[id]});
        checkOwnItem(QStringLiteral("edit"), id);
    }

    void changeMark(int id)
    {
        ItemState state = m_items[id];
        state.hidden = !state.hidden;
        const QString action = state.hidden ? QStringLiteral("hide") : QStringLiteral("unhide");
        if (!selectRow(id, action))
            return;
        const QString refusal = throughMenu(state.hidden ? HideKey : UnhideKey, {});
        if (refusal.isEmpty())
            m_items[id] = state;
        record({action, refusal.isEmpty() ? Ok : refusal, id, m_items[id]});
        checkOwnItem(action, id);
    }

    void deleteItem(int id)
    {
        if (!selectRow(id, QStringLiteral("delete")))
            return;
        const QString refusal = throughMenu(DeleteKey, {});
        record({QStringLiteral("delete"), refusal.isEmpty() ? Ok : refusal, id, m_items[id]});
        if (refusal.isEmpty())
            m_items.erase(id); // its identifier may already be another client's new item
        else
            checkOwnItem(QStringLiteral("delete"), id);
    }

    // Right after an action on one of its items, the table holds the item as this
    // client's log says: as saved after a success, unchanged after a refusal.
    void checkOwnItem(const QString &action, int id)
    {
        const std::map<int, ItemState> rows = readItems(MdlTariff::MainConn(), QStringLiteral(" where FYID = ?"), {id});
        if (rows.size() != 1 || !(rows.begin()->second == m_items[id]))
            violation(action, id, QStringLiteral("the table does not hold the item as the client was told"));
    }

    // Makes the row of item `id` the grid's current row; a violation when the list lacks it.
    bool selectRow(int id, const QString &action)
    {
        flexgrid::FlexGrid *grid = list().Grid;
        for (int row = 1; row < grid->rows(); ++row) {
            if (grid->textMatrix(row, ListColumn::Id) == QString::number(id)) {
                grid->setRow(row);
                return true;
            }
        }
        violation(action, id, QStringLiteral("own item not in the list"));
        return false;
    }

    // Opens the item menu with a right click on the grid, chooses the entry of
    // `key` and, when the editor opens, runs `inEditor` in it. Returns the cause
    // of the first refusal prompted meanwhile, "" when none was.
    QString throughMenu(const QString &key, const std::function<void()> &inEditor)
    {
        const qsizetype promptsBefore = m_prompts.seen().size();
        bool editorSeen = false;
        QTimer editorWatch;
        QObject::connect(&editorWatch, &QTimer::timeout, [&] {
            frmEditTariff &editor = editorwindow::editor();
            if (editorSeen || !editor.isVisible())
                return;
            editorSeen = true;
            inEditor ? inEditor() : editor.done(QDialog::Rejected);
            if (editor.isVisible())
                editor.close(); // after a refusal the close guard asks, answered OK
        });
        editorWatch.start(2);

        flexgrid::FlexGrid *grid = list().Grid;
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(20, 10));
        auto *menuXP = list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"));
        QMenu *menu = menuXP ? menuXP->openMenu() : nullptr;
        QAction *entry = menu && menu->isVisible() ? menu->findChild<QAction *>(key) : nullptr;
        if (!entry)
            throw ado::Error(QStringLiteral("the item menu has no entry ") + key);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QCoreApplication::processEvents(); // the item event is queued; the editor's loop runs inside
        if (inEditor && !editorSeen)
            throw ado::Error(QStringLiteral("the editor did not open"));

        for (qsizetype i = promptsBefore; i < m_prompts.seen().size(); ++i) {
            const QString cause = refusalCause(m_prompts.seen()[i].text);
            if (!cause.isEmpty())
                return cause;
        }
        return QString();
    }

    // Puts the item's values into the editor's boxes, as code does, and clicks save.
    void fillAndSave(const ItemState &state)
    {
        const QString price = QString::number(state.price);
        editorwindow::box("txtName")->setText(state.name);
        editorwindow::box("txtUnit")->setText(state.unit);
        editorwindow::box("txtPrice")->setText(price);
        editorwindow::box("TxtBZPrice")->setText(price);
        QTest::mouseClick(editorwindow::button("cmdOK"), Qt::LeftButton);
    }

    void record(const LogEntry &entry) { m_out << logLine(entry) << '\n'; }
    void violation(const QString &action, int id, const QString &what)
    {
        record({action, Violation + QStringLiteral(": ") + what, id, {}});
    }

    QFile m_log;
    QTextStream m_out;
    int m_rounds;
    QRandomGenerator m_random;
    msgprompts::Prompts m_prompts;
    std::map<int, ItemState> m_items;
};

QtMessageHandler standardMessageHandler = nullptr;

// The offscreen platform says so at every menu and message box; other messages pass.
void dropPlatformNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("This plugin does not support")))
        standardMessageHandler(type, context, message);
}

int runClient(const QString &address, const QString &logFile, int rounds, quint32 seed)
{
    standardMessageHandler = qInstallMessageHandler(dropPlatformNotices);
    try {
        ComPtr<ado::Connection> connection = ado::Connection::create();
        connection->open(ado::ConnectionTarget::parse(address));
        testdb::makeMainConn(connection.get());
        Client client(logFile, rounds, seed);
        const bool logged = client.run();
        MdlTariff::SetMainConn(nullptr);
        connection->close();
        return logged ? 0 : 2;
    } catch (const ado::Error &error) {
        std::fprintf(stderr, "load_fees client: %s\n", qPrintable(error.message()));
        return 2;
    }
}

// ---- The run: the clients at once, then the checks.

struct ClientLog {
    int number;
    std::vector<LogEntry> entries;
};

class Checks {
public:
    void fail(const QString &text) { m_violations << text; }
    const QStringList &violations() const { return m_violations; }

    // Every query must have come back empty.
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

struct OwnedItem {
    int client;
    ItemState state;
};

// Each client's logged successes replayed: the items it left, by identifier. An
// item claimed by two clients, and every violation a client logged, fail.
std::map<int, OwnedItem> itemsAsLeft(const std::vector<ClientLog> &logs, Checks &checks)
{
    std::map<int, OwnedItem> owned;
    for (const ClientLog &log : logs) {
        std::map<int, ItemState> items;
        for (const LogEntry &entry : log.entries) {
            if (entry.outcome.startsWith(Violation))
                checks.fail(QStringLiteral("client %1, %2 of item %3: %4")
                                .arg(log.number)
                                .arg(entry.action)
                                .arg(entry.id)
                                .arg(entry.outcome));
            else if (entry.outcome == Ok && entry.action == QStringLiteral("delete"))
                items.erase(entry.id);
            else if (entry.outcome == Ok)
                items[entry.id] = entry.state;
        }
        for (const auto &[id, state] : items) {
            const auto [claimed, added] = owned.emplace(id, OwnedItem{log.number, state});
            if (!added)
                checks.fail(QStringLiteral("item %1 was saved for clients %2 and %3")
                                .arg(id)
                                .arg(claimed->second.client)
                                .arg(log.number));
        }
    }
    return owned;
}

// The table holds every client's items as it left them, and nothing else.
void checkAgainstLogs(const std::vector<ClientLog> &logs, const std::map<int, ItemState> &table, Checks &checks)
{
    const std::map<int, OwnedItem> owned = itemsAsLeft(logs, checks);
    for (const auto &[id, item] : owned) {
        const auto row = table.find(id);
        if (row == table.end())
            checks.fail(
                QStringLiteral("client %1's item %2 is missing").arg(item.client).arg(describe(id, item.state)));
        else if (!(row->second == item.state))
            checks.fail(QStringLiteral("client %1's item %2 is %3 in the table")
                            .arg(item.client)
                            .arg(describe(id, item.state), describe(id, row->second)));
    }
    for (const auto &[id, state] : table) {
        if (!owned.count(id))
            checks.fail(QStringLiteral("item %1 is in the table, but no client was told it was saved")
                            .arg(describe(id, state)));
    }
}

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

void printSummary(const std::vector<ClientLog> &logs, int clients, int rounds, qint64 elapsedMs)
{
    int actions = 0;
    int succeeded = 0;
    std::map<QString, int> outcomes; // "action: outcome"
    for (const ClientLog &log : logs) {
        for (const LogEntry &entry : log.entries) {
            ++actions;
            succeeded += entry.outcome == Ok;
            if (!entry.outcome.startsWith(Violation))
                ++outcomes[entry.action + QStringLiteral(": ") + entry.outcome];
        }
    }
    const double seconds = std::max<qint64>(elapsedMs, 1) / 1000.0;
    std::printf("%d clients x %d rounds: %d actions in %.1f s (start-up included), %.1f actions/s; "
                "%d writes succeeded (%.1f/s), %d refused\n",
                clients, rounds, actions, seconds, actions / seconds, succeeded, succeeded / seconds,
                actions - succeeded);
    std::printf("writes by outcome (refusals by cause):\n");
    for (const auto &[outcome, count] : outcomes)
        std::printf("  %-40s %d\n", qPrintable(outcome), count);
}

// Every insert and update of a fee item waits a moment before it writes: the time
// between the component's duplicate query and its write grows, so that clients
// saving the same name and unit at once meet there often even in a short run.
void delayWrites(ado::_Connection *connection, int delayMs)
{
    connection->Execute(QStringLiteral("create function load_delay() returns trigger language plpgsql as "
                                       "$$ begin perform pg_sleep(%1); return new; end $$")
                            .arg(delayMs / 1000.0));
    connection->Execute(QStringLiteral("create trigger load_delay before insert or update on ZK_FYXX "
                                       "for each row execute function load_delay()"));
}

int runLoad(int clients, int rounds, quint32 seed, int writeDelayMs)
{
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG")) {
        std::fprintf(stderr, "load_fees: FEELEDGER_TEST_PG is not set; start scripts/pg-test-server "
                             "and export its address\n");
        return 2;
    }
    QTemporaryDir folder;
    ComPtr<ado::Connection> connection;
    try {
        connection = testdb::freshDatabase(testdb::Backend::Postgres);
        demodb::setUpDatabase(connection.get(), demodb::Samples::No);
        if (writeDelayMs > 0)
            delayWrites(connection.get(), writeDelayMs);
    } catch (const ado::Error &error) {
        std::fprintf(stderr, "load_fees: cannot set up the database: %s\n", qPrintable(error.message()));
        return 2;
    }
    Checks checks;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int number = 1; number <= clients; ++number) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--client"), QString::number(number), QStringLiteral("--db"),
                        testdb::databaseAddress(testdb::Backend::Postgres), QStringLiteral("--rounds"),
                        QString::number(rounds), QStringLiteral("--seed"), QString::number(seed + number),
                        QStringLiteral("--log"), folder.filePath(QStringLiteral("client%1.log").arg(number))});
        processes.push_back(std::move(process));
    }
    for (std::size_t i = 0; i < processes.size(); ++i) {
        QProcess &process = *processes[i];
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            checks.fail(
                QStringLiteral("client %1 did not finish cleanly (exit code %2)").arg(i + 1).arg(process.exitCode()));
    }
    const qint64 elapsedMs = clock.elapsed();

    const std::vector<ClientLog> logs = readLogs(QDir(folder.path()), clients, checks);
    try {
        checks.expectNoRows(connection.get(),
                            QStringLiteral("select FYID from ZK_FYXX group by FYID having count(*) > 1"),
                            QStringLiteral("identifier twice"));
        checks.expectNoRows(connection.get(),
                            QStringLiteral("select coalesce(FYMC, '') || '/' || coalesce(DW, '') from ZK_FYXX "
                                           "group by coalesce(FYMC, ''), coalesce(DW, '') having count(*) > 1"),
                            QStringLiteral("name and unit twice"));
        checkAgainstLogs(logs, readItems(connection.get()), checks);
    } catch (const ado::Error &error) {
        checks.fail(QStringLiteral("cannot check the table: ") + error.message());
    }
    printSummary(logs, clients, rounds, elapsedMs);
    for (const QString &violation : checks.violations())
        std::printf("VIOLATION: %s\n", qPrintable(violation));
    std::printf("%s\n", checks.violations().isEmpty() ? "no violation" : "FAILED");
    return checks.violations().isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // The clients' windows are never on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("client processes"), QStringLiteral("n"),
                                     QStringLiteral("8"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("actions per client"), QStringLiteral("n"),
                                    QStringLiteral("30"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("random seed"), QStringLiteral("n"),
                                  QStringLiteral("1"));
    const QCommandLineOption writeDelay(QStringLiteral("write-delay"),
                                        QStringLiteral("milliseconds each insert and update waits before it writes"),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("run as client number n"),
                                    QStringLiteral("n"));
    const QCommandLineOption database(QStringLiteral("db"), QStringLiteral("a client's database"),
                                      QStringLiteral("address"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("a client's log file"), QStringLiteral("file"));
    parser.addOptions({clients, rounds, seed, writeDelay, client, database, log});
    parser.addHelpOption();
    parser.process(application);
    const int roundCount = parser.value(rounds).toInt();
    if (parser.isSet(client))
        return runClient(parser.value(database), parser.value(log), roundCount, parser.value(seed).toUInt());
    return runLoad(parser.value(clients).toInt(), roundCount, parser.value(seed).toUInt(),
                   parser.value(writeDelay).toInt());
}
