#pragma once

// What the benchmarks share: a fee table of many items in the list window, and
// a reporter that prints the ratio of two benchmarks of the same run.

#include "ado/connection.h"
#include "data/mainconn.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace benchsupport {

// Fills ZK_FYXX with `count` items, item i having the input code codeOf(i), in
// one transaction with one prepared statement. Every other hidden.
inline void fillFeeTable(ado::_Connection *connection, int count, const std::function<QString(int)> &codeOf)
{
    const QString insert =
        QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ) values (?,?,?,?,?,?,?,?)");
    connection->BeginTrans();
    for (int i = 0; i < count; ++i) {
        connection->Execute(insert, {i + 1, codeOf(i), QStringLiteral("收费项目%1").arg(i), QStringLiteral("次"),
                                     12.5 + i % 100, 10.25, i % 3 ? QStringLiteral("说明文字") : QString(), i % 2});
    }
    connection->CommitTrans();
}

// A Qt Sql connection of its own, named `name`, to the database at `address` (a
// file or a postgresql:// address): the baselines do the product's work the usual
// Qt way. Remove it with QSqlDatabase::removeDatabase(name) once every handle is gone.
inline QSqlDatabase qtSqlConnection(const QString &address, const QString &name)
{
    const ado::ConnectionTarget target = ado::ConnectionTarget::parse(address);
    QSqlDatabase db;
    if (target.kind == ado::ConnectionTarget::Kind::Postgres) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(target.host);
        db.setPort(target.port.isEmpty() ? -1 : target.port.toInt()); // one server in the benches
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(target.sqlitePath);
    }
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

// Fee items as a real table holds them: codes in no relation to FYID (the
// initials of a name, so that many items share a beginning), names of 2 to 9
// hanzi, usual units, prices in cents, NULLs where the editor allows them (a few
// codes and units, many descriptions, some standard prices), and about one item
// in twelve hidden. The same count gives the same items every time.
class RealisticItems {
public:
    explicit RealisticItems(int seed = 20240611) : m_random(std::uint32_t(seed)) {}

    // Writes `count` items into ZK_FYXX in one transaction with one prepared statement.
    void fill(ado::_Connection *connection, int count)
    {
        const QString insert =
            QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ) values (?,?,?,?,?,?,?,?)");
        connection->BeginTrans();
        std::unordered_set<std::u16string> names;
        for (int i = 0; i < count; ++i) {
            QString code;
            QString name;
            do {
                name.clear();
                code.clear();
                for (int length = between(2, 9); length > 0; --length) {
                    const int pick = between(0, int(Hanzi.size()) - 1);
                    name += Hanzi.at(pick);
                    code += QLatin1Char(char('A' + pick % 26));
                }
            } while (!names.insert(name.toStdU16String()).second);
            // A braced list is evaluated in order: the same random draws as one value at a time.
            connection->Execute(insert,
                                {i + 1, chance(0.005) ? QVariant(QMetaType::fromType<QString>()) : QVariant(code), name,
                                 chance(0.03) ? QVariant(QMetaType::fromType<QString>())
                                              : QVariant(Units.at(between(0, int(Units.size()) - 1))),
                                 cents(between(50, 500000)),
                                 chance(0.2) ? QVariant(QMetaType::fromType<double>())
                                             : QVariant(cents(between(50, 500000))),
                                 chance(0.6) ? QVariant(QMetaType::fromType<QString>()) : QVariant(description()),
                                 chance(0.08) ? 1 : 0});
        }
        connection->CommitTrans();
    }

private:
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    static double cents(int value) { return value / 100.0; }

    QString description()
    {
        QString text;
        for (int length = between(6, 40); length > 0; --length)
            text += length % 9 == 0 ? QChar(u'，') : Hanzi.at(between(0, int(Hanzi.size()) - 1));
        return text + QStringLiteral("（%1次/日）").arg(between(1, 4));
    }

    inline static const QString Hanzi = QStringLiteral(
        "血常规检查尿液分析肝功能肾电解质心图超声胸部片头颅磁共振平扫增强静脉注射肌内皮下输液换药清创缝合"
        "拆线导尿灌肠吸氧雾化针灸推拿理疗按摩艾灸拔罐康复训练床位费护理级诊查挂号麻醉手术监测血糖压氧饱和"
        "度采集培养药敏试验病理切免疫组化染色体基因测序细胞学涂显微镜下阴道宫颈眼底视力听牙科洁治根管");
    inline static const QStringList Units = {QStringLiteral("次"),   QStringLiteral("项"), QStringLiteral("人次"),
                                             QStringLiteral("小时"), QStringLiteral("日"), QStringLiteral("部位"),
                                             QStringLiteral("支"),   QStringLiteral("盒"), QStringLiteral("袋"),
                                             QStringLiteral("片"),   QStringLiteral("个"), QStringLiteral("ml")};
    std::mt19937 m_random;
};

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

// What a PostgreSQL floor reads of the list query's result: every code (FYDM), as
// the record set does to check their order; it leaves the other values in libpq's
// result until they are shown, as the record set does.
inline void readCodes(const PGresult *result)
{
    for (int row = 0, rows = PQntuples(result); row < rows; ++row) {
        if (!PQgetisnull(result, row, listcolumns::Code)) {
            benchmark::DoNotOptimize(PQgetvalue(result, row, listcolumns::Code));
            benchmark::DoNotOptimize(PQgetlength(result, row, listcolumns::Code));
        }
    }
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
