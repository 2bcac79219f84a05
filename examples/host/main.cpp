// example_host DATABASE [--screenshot FILE]: registers the installed fee component,
// opens the database (an SQLite file, postgresql://… or odbc:…), creates the component
// by its CLSID and calls InitModule by name through IDispatch, which shows the fee list
// until it is closed. With --screenshot the list window is rendered into FILE (PNG)
// and closed as soon as it is shown, offscreen.

#include "ado/connection.h"
#include "com/client.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "feeledger_guids.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

int fail(const QString &step, HRESULT hr)
{
    std::fprintf(stderr, "example_host: %s (0x%08X) %s\n", qPrintable(step), unsigned(hr),
                 qPrintable(takeErrorDescription()));
    return 1;
}

// Renders the list window into file and closes it, once it has stayed visible for two
// ticks: its first activation has filled it by then.
void screenshotListWindow(const QString &file, bool *saved)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, file, saved, seen = QPointer<QWidget>()]() mutable {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || window != seen) {
            seen = window;
            return;
        }
        *saved = window->grab().save(file, "PNG");
        window->close();
        timer->stop();
    });
    timer->start(100);
}

// InitModule(MeConn, StrXml, Path), found by name, with its arguments in reverse order.
HRESULT callInitModule(IDispatch *component, IDispatch *connection)
{
    OLECHAR name[] = u"InitModule";
    LPOLESTR names[] = {name};
    DISPID initModule = DISPID_UNKNOWN;
    HRESULT hr = component->GetIDsOfNames(IID_NULL, names, 1, 0, &initModule);
    if (FAILED(hr))
        return hr;
    BSTR strXml = SysAllocString(u"");
    VARIANT arguments[3];
    arguments[2].vt = VT_DISPATCH | VT_BYREF;
    arguments[2].ppdispVal = &connection;
    arguments[1].vt = VT_BSTR | VT_BYREF;
    arguments[1].pbstrVal = &strXml;
    arguments[0] = variantFromString(QCoreApplication::applicationDirPath());
    DISPPARAMS params{arguments, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    uint32_t argumentError = 0;
    hr = component->Invoke(initModule, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argumentError);
    if (hr == DISP_E_EXCEPTION) {
        std::fprintf(stderr, "example_host: %s\n", qPrintable(qstringFromBstr(exception.bstrDescription)));
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
    }
    VariantClear(&arguments[0]);
    SysFreeString(strXml);
    VariantClear(&result);
    return hr;
}

int run(const QString &database, const QString &screenshot)
{
    HRESULT hr = com::registerServerLibrary(QStringLiteral(FEELEDGER_COMPONENT_LIBRARY));
    if (FAILED(hr))
        return fail(QStringLiteral("registering the component"), hr);

    ComPtr<ado::Connection> connection = ado::Connection::create();
    try {
        connection->open(ado::ConnectionTarget::parse(database));
    } catch (const ado::Error &error) {
        std::fprintf(stderr, "example_host: %s\n", qPrintable(error.message()));
        return 1;
    }
    ComPtr<IDispatch> component;
    hr = CoCreateInstance(CLSID_ClsDll, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void **>(component.put()));
    if (FAILED(hr))
        return fail(QStringLiteral("creating the component"), hr);

    bool saved = false;
    if (!screenshot.isEmpty())
        screenshotListWindow(screenshot, &saved);
    hr = callInitModule(component.get(), connection.get());
    connection->close(); // while Qt's drivers still exist; the component keeps a closed object
    if (FAILED(hr))
        return fail(QStringLiteral("InitModule"), hr);
    return screenshot.isEmpty() || saved ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A screenshot needs no display: chosen before the application picks its platform.
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--screenshot", 12) == 0)
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Render the list window into a PNG file and exit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.addPositionalArgument(QStringLiteral("database"), QStringLiteral("The database to open."));
    parser.addHelpOption();
    parser.process(application);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    return run(parser.positionalArguments().first(), parser.value(screenshot));
}
