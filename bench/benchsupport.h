#pragma once

// What the benchmarks share: a fee table of many items in the list window, and
// a reporter that prints the ratio of two benchmarks of the same run.

#include "ado/connection.h"
#include "data/mainconn.h"
#include "listwin/frmtariff.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace benchsupport {

// Fills ZK_FYXX with `count` items, item i having the input code codeOf(i), in
// one transaction with one prepared statement. Every other hidden.
inline void fillFeeTable(ado::_Connection *connection, int count, const std::function<QString(int)> &codeOf)
{
    QSqlDatabase db = connection->database();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ) values (?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < count; ++i) {
        insert.bindValue(0, i + 1);
        insert.bindValue(1, codeOf(i));
        insert.bindValue(2, QStringLiteral("收费项目%1").arg(i));
        insert.bindValue(3, QStringLiteral("次"));
        insert.bindValue(4, 12.5 + i % 100);
        insert.bindValue(5, 10.25);
        insert.bindValue(6, i % 3 ? QStringLiteral("说明文字") : QString());
        insert.bindValue(7, i % 2);
        if (!insert.exec())
            throw std::runtime_error(insert.lastError().text().toStdString());
    }
    db.commit();
}

// Windows draw offscreen unless the caller chose a platform; before the QApplication.
inline void preferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A fresh SQLite database filled as fillFeeTable does, made MainConn.
inline ComPtr<ado::Connection> mainConnOfItems(int count, const std::function<QString(int)> &codeOf)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    fillFeeTable(connection.get(), count, codeOf);
    testdb::makeMainConn(connection.get());
    return connection;
}

// Loads the list window and fills its grid from MainConn, as its first activation
// does, then delivers the grid's batched update and the queued Left keystroke.
inline void openListWindow()
{
    frmTariff &list = frmTariff::instance();
    list.load();
    list.IniGrid();
    QCoreApplication::processEvents();
}

// Unloads the list window and lets go of MainConn.
inline void closeListWindow()
{
    frmTariff::instance().done(0);
    MdlTariff::SetMainConn(nullptr);
}

// Keeps the fastest real time per iteration of every benchmark (over
// --benchmark_repetitions), the figure least disturbed by other load.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto [kept, added] = m_seconds.emplace(run.benchmark_name(), run.GetAdjustedRealTime());
            if (!added)
                kept->second = std::min(kept->second, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints measured / baseline for two benchmarks registered with UseRealTime().
    void printRatio(const std::string &measured, const std::string &baseline) const
    {
        const auto top = m_seconds.find(measured + "/real_time");
        const auto bottom = m_seconds.find(baseline + "/real_time");
        if (top == m_seconds.end() || bottom == m_seconds.end())
            return;
        std::printf("%s / %s = %.2f\n", measured.c_str(), baseline.c_str(), top->second / bottom->second);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace benchsupport
