// The demo host: opens a database, creates the fee component by its ProgID through
// the class registry and calls its InitModule late-bound, as an application would.

#include "setup.h"

#include "ado/connection.h"
#include "com/client.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "forms/display.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

const QString ComponentProgId = QStringLiteral("Feeledger.ClsDll");

struct Options {
    std::optional<QString> database; // none for the demo database
    QString screenshot;       // a PNG file to render the list window into, then close it
    QString editorScreenshot; // a PNG file to render the editor into, opened on the first item
};

void printError(const QString &text)
{
    std::fprintf(stderr, "feeledger: %s\n", qPrintable(text));
}

// Parses before any Qt application exists, since the display check comes first.
std::optional<Options> parseOptions(int argc, char *argv[], int *exitCode)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Maintains the list of chargeable fee items."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption database(
        QStringLiteral("db"),
        QStringLiteral("The database: an SQLite file, postgresql://USER@HOST:PORT/DBNAME "
                       "(password from PGPASSWORD or asked) or odbc:CONNECTION-STRING. "
                       "Default: the demo database in the user's data folder."),
        QStringLiteral("target"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Render the list window into a PNG file and exit."),
                                        QStringLiteral("file.png"));
    const QCommandLineOption editorScreenshot(
        QStringLiteral("screenshot-editor"),
        QStringLiteral("Open the first item in the editor, render the editor into a PNG file and exit."),
        QStringLiteral("file.png"));
    parser.addOptions({database, screenshot, editorScreenshot});
    const bool parsed = parser.parse(arguments);
    if (!parsed || parser.isSet(help) || !parser.positionalArguments().isEmpty()) {
        QCoreApplication application(argc, argv); // the help text names the program
        if (parser.isSet(help) && parsed) {
            std::fputs(qPrintable(parser.helpText()), stdout);
            *exitCode = 0;
        } else {
            printError(parsed ? QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first())
                              : parser.errorText());
            *exitCode = 2;
        }
        return std::nullopt;
    }
    // An empty --db is a mistake, not a request for the demo database.
    const std::optional<QString> chosen =
        parser.isSet(database) ? std::optional<QString>(parser.value(database)) : std::nullopt;
    return Options{chosen, parser.value(screenshot), parser.value(editorScreenshot)};
}

// Reads a line from the terminal without echoing it; the password is never shown or kept.
QString askPassword(const QString &prompt)
{
    std::fprintf(stderr, "%s", qPrintable(prompt));
    std::fflush(stderr);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return QString::fromLocal8Bit(line.c_str());
}

QString passwordFor(const ado::ConnectionTarget &target)
{
    if (target.kind != ado::ConnectionTarget::Kind::Postgres || !qEnvironmentVariableIsEmpty("PGPASSWORD")
        || !isatty(STDIN_FILENO))
        return QString();
    return askPassword(QStringLiteral("Password for %1@%2: ").arg(target.user, target.host));
}

// Sets up the database and names the duplicates that keep the unique index on
// name and unit from being made: the component's own check still refuses new ones.
void prepareDatabase(ado::_Connection *connection, demodb::Samples samples)
{
    const QList<demodb::NameAndUnit> duplicates = demodb::setUpDatabase(connection, samples);
    if (duplicates.isEmpty())
        return;
    QStringList names;
    for (const demodb::NameAndUnit &duplicate : duplicates)
        names << QStringLiteral("“%1”（单位“%2”）").arg(duplicate.name, duplicate.unit);
    printError(QStringLiteral("警告：费用表中以下名称和单位重复，名称和单位的唯一索引未建立：")
               + names.join(QStringLiteral("、")));
}

// Throws ado::Error.
ComPtr<ado::Connection> openDatabase(const Options &options)
{
    ComPtr<ado::Connection> connection = ado::Connection::create();
    if (options.database) {
        const ado::ConnectionTarget target = ado::ConnectionTarget::parse(*options.database);
        connection->open(target, passwordFor(target));
        prepareDatabase(connection.get(), demodb::Samples::No);
        return connection;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir().mkpath(folder))
        throw ado::Error(QStringLiteral("cannot create the folder %1").arg(folder));
    const QString path = folder + QStringLiteral("/feeledger.db");
    const bool created = !QFileInfo::exists(path);
    connection->open(ado::ConnectionTarget::parse(path));
    prepareDatabase(connection.get(), created ? demodb::Samples::WhenEmpty : demodb::Samples::No);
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
    return com::registerServerLibrary(QCoreApplication::applicationDirPath() + u'/'
                                      + QStringLiteral(FEELEDGER_COMPONENT_FROM_BINDIR));
}

QString failureText(const QString &step, HRESULT hr, const QString &description)
{
    return QStringLiteral("%1 failed (0x%2)%3")
        .arg(step, QString::number(uint32_t(hr), 16).toUpper(),
             description.isEmpty() ? QString() : QStringLiteral(": ") + description);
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
        return failureText(QStringLiteral("finding InitModule"), hr, QString());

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
        return failureText(QStringLiteral("InitModule"), exception.scode, description);
    }
    return FAILED(hr) ? failureText(QStringLiteral("InitModule"), hr, takeErrorDescription()) : QString();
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
        printError(QStringLiteral("cannot write %1").arg(file));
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
                printError(QStringLiteral("the list has no item to open in the editor"));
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
        printError(failureText(QStringLiteral("registering the component"), hr, takeErrorDescription()));
        return 1;
    }
    ComPtr<IDispatch> component;
    hr = com::createInstance(ComponentProgId, IID_IDispatch, reinterpret_cast<void **>(component.put()));
    if (FAILED(hr)) {
        printError(failureText(QStringLiteral("creating ") + ComponentProgId, hr, takeErrorDescription()));
        return 1;
    }
    bool screenshotSaved = false;
    if (!options.screenshot.isEmpty())
        scheduleListScreenshot(options.screenshot, &screenshotSaved);
    else if (!options.editorScreenshot.isEmpty())
        scheduleEditorScreenshot(options.editorScreenshot, &screenshotSaved);
    const QString failure = callInitModule(component.get(), connection);
    if (!failure.isEmpty()) {
        printError(failure);
        return 1;
    }
    const bool screenshotAsked = !options.screenshot.isEmpty() || !options.editorScreenshot.isEmpty();
    return !screenshotAsked || screenshotSaved ? 0 : 1;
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
        printError(QStringLiteral("cannot open the database: ") + error.message());
        return 1;
    }
    const int exitCode = showFeeList(options, connection.get());
    connection->close();
    return exitCode;
}

} // namespace

int main(int argc, char *argv[])
{
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(argc, argv, &exitCode);
    if (!options)
        return exitCode;
    if (!options->screenshot.isEmpty() || !options->editorScreenshot.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!forms::displayAvailable()) {
        printError(QStringLiteral("no display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM) to show the fee list"));
        return 2;
    }
    QCoreApplication::setApplicationName(QStringLiteral("feeledger"));
    QApplication application(argc, argv);
    return run(*options);
}
