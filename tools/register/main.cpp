// feeledger-register [--unregister] [--registry FILE] LIBRARY: loads a server library,
// runs its DllRegisterServer (or DllUnregisterServer) and prints what that changed in
// the class registry.

#include "com/client.h"
#include "com/errorinfo.h"
#include "com/registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>
#include <QSettings>

#include <cstdio>
#include <optional>

namespace {

// The --registry file is not kept here, as parseOptions passes it on through the environment.
struct Options {
    QString library;
    bool unregister = false;
};

void printError(const QString &text)
{
    std::fprintf(stderr, "feeledger-register: %s\n", qPrintable(text));
}

// Reads the command line; a --registry file is used by every registry call after it.
std::optional<Options> parseOptions(const QCoreApplication &application, int *exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("在类注册表中注册（或注销）进程内服务器库。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption unregister(QStringLiteral("unregister"),
                                        QStringLiteral("运行 DllUnregisterServer，注销该库。"));
    const QCommandLineOption registry(QStringLiteral("registry"),
                                      QStringLiteral(
                                          "使用此注册表文件，而非 FEELEDGER_REGISTRY 或用户配置目录中的文件。"),
                                      QStringLiteral("file"));
    parser.addOptions({unregister, registry});
    parser.addPositionalArgument(QStringLiteral("library"), QStringLiteral("服务器库（.so）的路径。"));
    // Unlike process(), parse() does not end the program on an error, so the message and exit code
    // are chosen here.
    const bool parsed = parser.parse(application.arguments());
    // Tested before the path count, so that --help works without a library.
    if (parsed && parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        *exitCode = 0;
        return std::nullopt;
    }
    // Zero paths or two both end here with exit code 2.
    if (!parsed || parser.positionalArguments().size() != 1) {
        printError(parsed ? QStringLiteral("需要且只需要一个库的路径（用 --help 查看用法）") : parser.errorText());
        *exitCode = 2;
        return std::nullopt;
    }
    // Has to be set before run takes its first snapshot, or the comparison would start from
    // another file.
    if (parser.isSet(registry))
        qputenv("FEELEDGER_REGISTRY", parser.value(registry).toLocal8Bit());
    return Options{parser.positionalArguments().first(), parser.isSet(unregister)};
}

// Every value of the registry file by its key ("CLSID/{…}/InprocServer32").
QMap<QString, QString> registryContents()
{
    // QMap sorts by key, so the changes are printed in key order.
    QMap<QString, QString> contents;
    // A file that does not exist gives an empty map, so a first registration lists each value as
    // written.
    const QSettings settings(com::registry::filePath(), QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        contents.insert(key, settings.value(key).toString());
    return contents;
}

// Prints the entries that differ between two states of the registry file.
void printChanges(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    bool changed = false;
    // With A=1, B=2 before and A=1, B=3, C=4 after, this pass prints B and C and skips A.
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        // value() gives an empty string for a missing key, so without contains() a new key with an
        // empty value would go unreported.
        if (before.contains(entry.key()) && before.value(entry.key()) == entry.value())
            continue;
        std::printf("写入 %s = %s\n", qPrintable(entry.key()), qPrintable(entry.value()));
        changed = true;
    }
    // The first pass walks only the new state and cannot see removed keys. Changed values were
    // printed there already and are skipped here.
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) {
        if (after.contains(entry.key()))
            continue;
        std::printf("删除 %s\n", qPrintable(entry.key()));
        changed = true;
    }
    if (!changed)
        std::printf("注册表 %s 没有改变\n", qPrintable(com::registry::filePath()));
}

int run(const Options &options)
{
    // Must come before the library call, which changes the file that is being compared.
    const QMap<QString, QString> before = registryContents();
    const HRESULT hr = options.unregister ? com::unregisterServerLibrary(options.library)
                                          : com::registerServerLibrary(options.library);
    if (FAILED(hr)) {
        const QString description = takeErrorDescription();
        // The cast takes the signed HRESULT as 32 unsigned bits, giving for example 800401F8. All
        // four texts go into one arg() call, so a "%1" inside a library path is not replaced by a
        // later argument. The colon appears only with a description.
        printError(QStringLiteral("%1 %2 失败（HRESULT 0x%3）%4")
                       .arg(options.unregister ? QStringLiteral("注销") : QStringLiteral("注册"), options.library,
                            QString::number(uint32_t(hr), 16).toUpper().rightJustified(8, u'0'),
                            description.isEmpty() ? QString() : QStringLiteral("：") + description));
        return 1;
    }
    // Reached only on success, so a failed run leaves standard output empty.
    std::printf("%s %s，注册表文件 %s：\n", options.unregister ? "已注销" : "已注册", qPrintable(options.library),
                qPrintable(com::registry::filePath()));
    printChanges(before, registryContents());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before parseOptions, which takes the arguments from it.
    QCoreApplication application(argc, argv);
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(application, &exitCode);
    // Without options the text has been printed already, and exitCode holds 0 for help or 2 for a
    // bad command line.
    return options ? run(*options) : exitCode;
}
