// The demo host: opens a database, creates the fee component by its ProgID through
// the class registry and calls its InitModule late-bound, as an application would.

#include "setup.h"
#include "textprobe.h"

#include "ado/connection.h"
#include "com/client.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "forms/display.h"
#include "forms/translation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

const QString ComponentProgId = QStringLiteral("Feeledger.ClsDll");

const QString OdbcPasswordVariable = QStringLiteral("FEELEDGER_ODBC_PASSWORD");
const QString StatementTimeoutVariable = QStringLiteral("FEELEDGER_STATEMENT_TIMEOUT");
const QString PriceHistoryVariable = QStringLiteral("FEELEDGER_PRICE_HISTORY");
constexpr int DefaultStatementTimeoutSeconds = 20;
constexpr int MaximumStatementTimeoutSeconds = std::numeric_limits<int>::max() / 1000;

// Exit codes.
constexpr int Done = 0;      // the window was closed, or help or the version was shown
constexpr int Failed = 1;    // the database, the component or a screenshot failed
constexpr int WrongCall = 2; // a wrong command line or environment, or no display

struct Options {
    std::optional<QString> database; // none for the demo database
    QString screenshot;              // a PNG file to render the list window into, then close it
    QString editorScreenshot;        // a PNG file to render the editor into, opened on the first item
    int statementTimeoutMs = DefaultStatementTimeoutSeconds * 1000;
};

void printError(const QString &text)
{
    std::fprintf(stderr, "feeledger: %s\n", qPrintable(text));
}

QString demoDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/feeledger.db");
}

QString componentNextToHost()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/'
                           + QStringLiteral(FEELEDGER_COMPONENT_FROM_BINDIR));
}

// What --help tells beyond the options: the address forms, the environment, the demo
// database and the exit codes. Lines stay within 80 columns, a hanzi taking two.
QString helpEpilogue()
{
    return QStringLiteral("\n数据库地址（--db 的值）：\n"
                          "  SQLite 数据库文件的路径，如 /srv/fees.db（不存在时创建；以“名称=”或\n"
                          "      “名称:”开头的文件名请写成 ./名称…）\n"
                          "  postgresql://用户@主机:端口/数据库?参数=值&…（或 postgres://…）\n"
                          "      PostgreSQL 服务器；参数为 libpq 的连接参数，如 sslmode=require；\n"
                          "      多台服务器写成 主机:端口,主机:端口，加 target_session_attrs=read-write\n"
                          "      则连接其中可写的一台；密码由 PGPASSWORD 给出或在终端输入，不能写在地址中\n"
                          "  odbc:ODBC连接字符串\n"
                          "      任一 ODBC 数据源，如 odbc:DRIVER=SQLite3;Database=/srv/fees.db\n"
                          "      密码由 %6 给出或在终端输入，不能写在地址中\n"
                          "  其他形式（如 host=… dbname=…）一律拒绝，不会创建任何文件。\n"
                          "\n环境变量：\n"
                          "  FEELEDGER_REGISTRY\n"
                          "      组件注册表文件（现为 %1）\n"
                          "  FEELEDGER_COMPONENT\n"
                          "      要注册的组件库；未设置时，注册表中没有可用的组件才注册本程序旁的\n"
                          "      %2\n"
                          "  PGPASSWORD\n"
                          "      PostgreSQL 的密码；未设置时在终端询问，不回显\n"
                          "  %6\n"
                          "      ODBC 数据源的密码；未设置时，连接字符串给出用户（UID=）则在终端询问，不回显\n"
                          "  %3\n"
                          "      PostgreSQL 语句的超时秒数（整数），默认 %4；0 表示沿用服务器的设置\n"
                          "  FEELEDGER_PRICE_HISTORY\n"
                          "      为 0 时不建立价格历史表 ZK_FYJGLS（已有的照旧使用）\n"
                          "  DISPLAY、WAYLAND_DISPLAY、QT_QPA_PLATFORM\n"
                          "      显示收费列表所用的显示器\n"
                          "\n默认数据库：\n"
                          "  %5\n"
                          "      首次使用时创建，含示例收费项目\n"
                          "\n退出码：\n"
                          "  0  收费列表窗口已关闭，或已显示帮助或版本\n"
                          "  1  数据库无法打开或准备、组件无法注册或调用失败、截图未能保存\n"
                          "  2  命令行或环境变量有误，或没有显示器\n")
        .arg(com::registry::filePath(), componentNextToHost(), StatementTimeoutVariable)
        .arg(DefaultStatementTimeoutSeconds)
        .arg(demoDatabasePath(), OdbcPasswordVariable);
}

// FEELEDGER_STATEMENT_TIMEOUT in milliseconds: whole seconds, the default when unset.
std::optional<int> statementTimeoutMs()
{
    if (qEnvironmentVariableIsEmpty(qPrintable(StatementTimeoutVariable)))
        return DefaultStatementTimeoutSeconds * 1000;
    const QString value = qEnvironmentVariable(qPrintable(StatementTimeoutVariable));
    static const QRegularExpression wholeSeconds(QStringLiteral("^[0-9]{1,10}$"));
    if (wholeSeconds.match(value).hasMatch() && value.toLongLong() <= MaximumStatementTimeoutSeconds)
        return int(value.toLongLong() * 1000);
    printError(QStringLiteral("环境变量 %1 的值“%2”无效：应为 0 到 %3 之间的整数秒数（0 表示沿用服务器的设置）")
                   .arg(StatementTimeoutVariable, value)
                   .arg(MaximumStatementTimeoutSeconds));
    return std::nullopt;
}

// Parses with Qt's own texts in Chinese ("用法：", "未知选项"), before the display check,
// so that help and errors need no display.
std::optional<Options> parseOptions(int argc, char *argv[], int *exitCode)
{
    QCoreApplication application(argc, argv);
    const forms::ChineseQtTexts chineseQtTexts;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("维护收费列表（收费项目）。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption database(QStringLiteral("db"), QStringLiteral("数据库地址（见下文）；默认为演示数据库"),
                                      QStringLiteral("地址"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("把列表窗口画入 PNG 文件后退出，不需要显示器"),
                                        QStringLiteral("文件.png"));
    const QCommandLineOption editorScreenshot(QStringLiteral("screenshot-editor"),
                                              QStringLiteral("在编辑窗口中打开第一项，画入 PNG 文件后退出"),
                                              QStringLiteral("文件.png"));
    parser.addOptions({database, screenshot, editorScreenshot});
    if (!parser.parse(application.arguments())) {
        printError(parser.errorText());
        *exitCode = WrongCall;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError(QStringLiteral("多余的参数“%1”").arg(parser.positionalArguments().first()));
        *exitCode = WrongCall;
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help-all")))
        parser.process(application); // prints the help with Qt's own options and exits 0
    if (parser.isSet(help) || parser.isSet(version)) {
        const QString text = parser.isSet(help)
                                 ? parser.helpText() + helpEpilogue()
                                 : QStringLiteral("feeledger %1\n").arg(QStringLiteral(FEELEDGER_VERSION));
        std::fputs(qPrintable(text), stdout);
        *exitCode = Done;
        return std::nullopt;
    }
    const std::optional<int> timeout = statementTimeoutMs();
    if (!timeout) {
        *exitCode = WrongCall;
        return std::nullopt;
    }
    // An empty --db is a mistake, not a request for the demo database.
    const std::optional<QString> chosen = parser.isSet(database) ? std::optional<QString>(parser.value(database))
                                                                 : std::nullopt;
    return Options{chosen, parser.value(screenshot), parser.value(editorScreenshot), *timeout};
}

// Reads a line from the terminal without echoing it; the password is never shown or kept.
// The echo goes off before the prompt shows: a password typed as soon as the prompt
// appears is neither shown nor thrown away by the switch.
QString askPassword(const QString &prompt)
{
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::fprintf(stderr, "%s", qPrintable(prompt));
    std::fflush(stderr);
    std::string line;
    std::getline(std::cin, line);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return QString::fromLocal8Bit(line.c_str());
}

bool odbcNamesUser(const QString &connectionString)
{
    static const QRegularExpression user(QStringLiteral("(^|;)\\s*UID\\s*="),
                                         QRegularExpression::CaseInsensitiveOption);
    return user.match(connectionString).hasMatch();
}

// A password on the command line would stay readable by every local user in
// /proc/PID/cmdline for the whole session: an ODBC string holding one is refused, as a
// PostgreSQL URL holding one is.
void refusePasswordOnCommandLine(const ado::ConnectionTarget &target, const QString &address)
{
    if (target.kind == ado::ConnectionTarget::Kind::Odbc && ado::odbcNamesPassword(target.odbcConnectionString))
        throw ado::Error(QStringLiteral("ODBC 连接字符串中不能含有密码，请在 %1 中给出或在终端输入：“%2”")
                             .arg(OdbcPasswordVariable, ado::addressWithoutPassword(address)));
}

// The database's password from the environment, or typed at the terminal when it is not
// there (a PostgreSQL one always, an ODBC one when the string names a user); "" for
// none. The connection reads PGPASSWORD itself.
QString passwordFor(const ado::ConnectionTarget &target, const QString &address)
{
    switch (target.kind) {
    case ado::ConnectionTarget::Kind::Postgres:
        if (!qEnvironmentVariableIsEmpty("PGPASSWORD") || !isatty(STDIN_FILENO))
            return QString();
        return askPassword(QStringLiteral("PostgreSQL 用户 %1 在 %2 上的密码：").arg(target.user, target.host));
    case ado::ConnectionTarget::Kind::Odbc:
        if (!qEnvironmentVariableIsEmpty(qPrintable(OdbcPasswordVariable)))
            return qEnvironmentVariable(qPrintable(OdbcPasswordVariable));
        if (!isatty(STDIN_FILENO) || !odbcNamesUser(target.odbcConnectionString))
            return QString();
        return askPassword(QStringLiteral("数据库“%1”的密码：").arg(address));
    case ado::ConnectionTarget::Kind::Sqlite:
        break;
    }
    return QString();
}

// Sets up the database and says why the unique index on name and unit is missing:
// the duplicates that keep it from being made, or the right to make it. The
// component's own duplicate check still refuses new ones.
void prepareDatabase(ado::_Connection *connection, demodb::Samples samples)
{
    const demodb::PriceHistory history = qEnvironmentVariable(qPrintable(PriceHistoryVariable)) == QLatin1String("0")
                                             ? demodb::PriceHistory::None
                                             : demodb::PriceHistory::Kept;
    const demodb::MissingIndex missing = demodb::setUpDatabase(connection, samples, history);
    if (!missing.duplicates.isEmpty()) {
        QStringList names;
        for (const demodb::NameAndUnit &duplicate : missing.duplicates)
            names << QStringLiteral("“%1”（单位“%2”）").arg(duplicate.name, duplicate.unit);
        printError(QStringLiteral("警告：费用表中以下名称和单位重复，名称和单位的唯一索引未建立：")
                   + names.join(QStringLiteral("、")));
    }
    QStringList rights;
    if (!missing.tableOwner.isEmpty())
        rights << QStringLiteral("费用表 ZK_FYXX 的所有权（所有者为 %1）").arg(missing.tableOwner);
    if (!missing.schemaWithoutCreate.isEmpty())
        rights << QStringLiteral("模式 %1 上的 CREATE 权限").arg(missing.schemaWithoutCreate);
    if (!rights.isEmpty())
        printError(QStringLiteral("警告：名称和单位的唯一索引 %1 未建立，当前数据库用户缺少建立它所需的权限：%2。"
                                  "名称和单位不得重复的规则此时只靠保存前的重复查询保证，多人同时保存同一名称和单位时"
                                  "可能重复；以具有这些权限的用户运行一次本程序即可建立该索引。")
                       .arg(demodb::NameAndUnitIndex, rights.join(QStringLiteral("、"))));
}

// Throws ado::Error, naming the database in its password-free form.
// Opening never makes a database, so the host makes its new SQLite file itself; where
// it cannot (no such folder), the open says why.
void createSqliteFileIfMissing(const ado::ConnectionTarget &target)
{
    if (target.kind == ado::ConnectionTarget::Kind::Sqlite && !QFileInfo::exists(target.sqlitePath))
        QFile(target.sqlitePath).open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

ComPtr<ado::Connection> openDatabase(const Options &options)
{
    if (!options.database) {
        const QString folder = QFileInfo(demoDatabasePath()).path();
        if (!QDir().mkpath(folder))
            throw ado::Error(QStringLiteral("无法创建文件夹“%1”").arg(folder));
    }
    const QString address = options.database ? *options.database : demoDatabasePath();
    const bool created = !options.database && !QFileInfo::exists(address);
    ado::ConnectionTarget target = ado::ConnectionTarget::parse(address); // its refusal names the address
    refusePasswordOnCommandLine(target, address);
    target.statementTimeoutMs = options.statementTimeoutMs;
    const QString password = passwordFor(target, address);
    if (target.kind == ado::ConnectionTarget::Kind::Odbc && !password.isEmpty())
        target.odbcConnectionString = ado::odbcWithPassword(target.odbcConnectionString, password);
    ComPtr<ado::Connection> connection = ado::Connection::create();
    createSqliteFileIfMissing(target);
    try {
        connection->open(target, password);
    } catch (const ado::Error &error) {
        throw ado::Error(
            QStringLiteral("无法打开数据库“%1”：%2").arg(ado::addressWithoutPassword(address), error.message()));
    }
    try {
        prepareDatabase(connection.get(), created ? demodb::Samples::WhenEmpty : demodb::Samples::No);
    } catch (const ado::Error &error) {
        throw ado::Error(
            QStringLiteral("无法准备数据库“%1”：%2").arg(ado::addressWithoutPassword(address), error.message()));
    }
    return connection;
}

// An explicit FEELEDGER_COMPONENT is always registered; otherwise the library next to
// this program (installed or built) is, when the registry has no usable entry for the class.
HRESULT registerComponent()
{
    const QString chosen = qEnvironmentVariable("FEELEDGER_COMPONENT");
    if (!chosen.isEmpty())
        return com::registerServerLibrary(chosen);
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromProgID(reinterpret_cast<const char16_t *>(ComponentProgId.utf16()), &clsid))) {
        const std::optional<com::registry::ClassEntry> entry = com::registry::findClass(clsid);
        if (entry && QFileInfo::exists(entry->serverPath))
            return S_OK;
    }
    takeErrorDescription(); // the lookup's error is not the caller's
    return com::registerServerLibrary(componentNextToHost());
}

QString failureText(const QString &step, HRESULT hr, const QString &description)
{
    return QStringLiteral("%1失败（0x%2）%3")
        .arg(step, QString::number(uint32_t(hr), 16).toUpper(),
             description.isEmpty() ? QString() : QStringLiteral("：") + description);
}

// Calls InitModule(MeConn, StrXml, Path) by name through IDispatch, as a
// late-bound host does. Returns "" on success, else the failure's text.
QString callInitModule(IDispatch *component, ado::Connection *connection)
{
    OLECHAR name[] = u"InitModule";
    LPOLESTR names[] = {name};
    DISPID initModule = DISPID_UNKNOWN;
    HRESULT hr = component->GetIDsOfNames(IID_NULL, names, 1, 0, &initModule);
    if (FAILED(hr))
        return failureText(QStringLiteral("查找 InitModule 方法"), hr, QString());

    IDispatch *meConn = connection;
    BSTR strXml = SysAllocString(u"");
    VARIANT arguments[3]; // in reverse order
    arguments[2].vt = VT_DISPATCH | VT_BYREF;
    arguments[2].ppdispVal = &meConn;
    arguments[1].vt = VT_BSTR | VT_BYREF;
    arguments[1].pbstrVal = &strXml;
    arguments[0] = variantFromString(QCoreApplication::applicationDirPath());
    DISPPARAMS params{arguments, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    uint32_t argumentError = 0;
    hr = component->Invoke(initModule, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argumentError);
    VariantClear(&arguments[0]);
    SysFreeString(strXml);
    VariantClear(&result);
    if (hr == DISP_E_EXCEPTION) {
        const QString description = qstringFromBstr(exception.bstrDescription);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        return failureText(QStringLiteral("调用 InitModule 方法"), exception.scode, description);
    }
    return FAILED(hr) ? failureText(QStringLiteral("调用 InitModule 方法"), hr, takeErrorDescription()) : QString();
}

// Calls `step` with the active modal window once it has stayed visible for two
// ticks (laid out and painted), until `step` returns true.
void whenModalWindowSettles(std::function<bool(QWidget *)> step)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, seen = QPointer<QWidget>()]() mutable {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible())
            return;
        if (window != seen) {
            seen = window;
            return;
        }
        if (step(window))
            timer->stop();
    });
    timer->start();
}

bool saveGrab(QWidget *window, const QString &file)
{
    const bool saved = window->grab().save(file, "PNG");
    if (!saved)
        printError(QStringLiteral("无法写入文件“%1”").arg(file));
    return saved;
}

// Waits for the list window, lets its first activation fill it, renders it into
// file and closes it. *saved tells whether the file was written.
void scheduleListScreenshot(const QString &file, bool *saved)
{
    whenModalWindowSettles([file, saved](QWidget *window) {
        *saved = saveGrab(window, file);
        window->close();
        return true;
    });
}

// Double-clicks the first item of the list, as a user would, so that the editor
// opens on it in edit mode; renders the editor, then closes both windows.
void scheduleEditorScreenshot(const QString &file, bool *saved)
{
    whenModalWindowSettles([file, saved, list = QPointer<QWidget>()](QWidget *window) mutable {
        if (!list) {
            auto *grid = window->findChild<QTableView *>(QStringLiteral("Grid"));
            if (!grid || !grid->model() || grid->model()->rowCount() == 0) {
                printError(QStringLiteral("列表中没有可在编辑窗口中打开的项目"));
                window->close();
                return true;
            }
            list = window;
            // The grid's current cell is on its first item once the list is filled.
            const QPoint cell = grid->visualRect(grid->currentIndex()).center();
            // Posted: the editor's modal loop must not run inside this timer's handler.
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                const bool pressed = type != QEvent::MouseButtonRelease;
                QCoreApplication::postEvent(grid->viewport(),
                                            new QMouseEvent(type, cell, grid->viewport()->mapToGlobal(cell),
                                                            Qt::LeftButton, pressed ? Qt::LeftButton : Qt::NoButton,
                                                            Qt::NoModifier));
            }
            return false;
        }
        if (window == list)
            return false;
        *saved = saveGrab(window, file);
        window->close();
        list->close();
        return true;
    });
}

// Registers and creates the component and shows the fee list on `connection`.
int showFeeList(const Options &options, ado::Connection *connection)
{
    HRESULT hr = registerComponent();
    if (FAILED(hr)) {
        printError(failureText(QStringLiteral("注册组件"), hr, takeErrorDescription()));
        return Failed;
    }
    ComPtr<IDispatch> component;
    hr = com::createInstance(ComponentProgId, IID_IDispatch, reinterpret_cast<void **>(component.put()));
    if (FAILED(hr)) {
        printError(failureText(QStringLiteral("创建组件 %1 的对象").arg(ComponentProgId), hr, takeErrorDescription()));
        return Failed;
    }
    bool screenshotSaved = false;
    if (!options.screenshot.isEmpty())
        scheduleListScreenshot(options.screenshot, &screenshotSaved);
    else if (!options.editorScreenshot.isEmpty())
        scheduleEditorScreenshot(options.editorScreenshot, &screenshotSaved);
    const QString failure = callInitModule(component.get(), connection);
    if (!failure.isEmpty()) {
        printError(failure);
        return Failed;
    }
    const bool screenshotAsked = !options.screenshot.isEmpty() || !options.editorScreenshot.isEmpty();
    return !screenshotAsked || screenshotSaved ? Done : Failed;
}

// The component keeps its reference to the connection (MainConn) until the next
// InitModule, so releasing ours would leave the database open until the process
// exits, after Qt's application and its drivers' globals are gone. It is closed
// here instead, while the application runs; what MainConn holds then is a closed
// object whose release does nothing.
int run(const Options &options)
{
    ComPtr<ado::Connection> connection;
    try {
        connection = openDatabase(options);
    } catch (const ado::Error &error) {
        printError(error.message());
        return Failed;
    }
    const int exitCode = showFeeList(options, connection.get());
    connection->close();
    return exitCode;
}

// Qt ends the process when no platform starts; the host says why and exits 2 instead.
bool displayUsable()
{
    const QString problem = forms::displayProblem();
    if (!problem.isEmpty())
        printError(problem);
    return problem.isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("feeledger"));
    int exitCode = Done;
    const std::optional<Options> options = parseOptions(argc, argv, &exitCode);
    if (!options)
        return exitCode;
    if (!options->screenshot.isEmpty() || !options->editorScreenshot.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!displayUsable())
        return WrongCall;
    QApplication application(argc, argv);
    const forms::ChineseQtTexts chineseQtTexts; // the drivers' texts too ("打开数据库时出错")
    textprobe::installFromEnvironment();
    return run(*options);
}
