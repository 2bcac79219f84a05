#pragma once

#include "ado/connection.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

// What the fuzz targets share: reading fuzz input as text, a Qt application for the
// database drivers, an in-memory SQLite database, and the check that ends a run.
namespace fuzzsupport {

// Every two bytes are one UTF-16 code unit, lone surrogates and noncharacters
// included: any text a user, a paste or a database could hand over.
inline QString utf16Text(FuzzedDataProvider &input, size_t maxUnits = 512)
{
    const std::string bytes = input.ConsumeBytesAsString(maxUnits * 2);
    QString text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8)));
    return text;
}

// The Qt Sql drivers are plug-ins, which an application object finds.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

inline ComPtr<ado::Connection> memoryDatabase()
{
    ensureApplication();
    ComPtr<ado::Connection> connection = ado::Connection::create();
    connection->open(ado::ConnectionTarget::parse(QStringLiteral(":memory:")));
    return connection;
}

// A broken invariant: says which and what broke it, then aborts so that libFuzzer
// keeps the input.
[[noreturn]] inline void fail(const char *invariant, const QString &detail = QString())
{
    std::fprintf(stderr, "invariant broken: %s %s\n", invariant, qPrintable(detail));
    std::abort();
}

inline void require(bool holds, const char *invariant, const QString &detail = QString())
{
    if (!holds)
        fail(invariant, detail);
}

// Code units as hexadecimal, for the report of a broken invariant.
inline QString units(const QString &text)
{
    QString shown;
    for (QChar unit : text)
        shown += QString::asprintf("%04X ", unit.unicode());
    return shown;
}

} // namespace fuzzsupport
