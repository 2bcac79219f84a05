#include "setup.h"

#include "chartable.h"
#include "sampledata.h"
#include "transaction.h"

#include <QVariant>

namespace demodb {

namespace {

bool tableIsEmpty(ado::_Connection *connection, const QString &table)
{
    return firstValue(connection, QStringLiteral("select count(*) from ") + table).toLongLong() == 0;
}

} // namespace

MissingIndex setUpDatabase(ado::_Connection *connection, Samples samples, PriceHistory history)
{
    MissingIndex missing;
    inWriteTransaction(connection, [&] {
        createTablesIfMissing(connection);
        if (history == PriceHistory::Kept)
            createPriceHistoryIfMissing(connection);
        missing = createNameAndUnitIndexIfMissing(connection);
        if (tableIsEmpty(connection, QStringLiteral("GY_HZBM")))
            fillCharacterTable(connection);
        if (samples == Samples::WhenEmpty && tableIsEmpty(connection, QStringLiteral("ZK_FYXX")))
            insertSampleFees(connection);
    });
    return missing;
}

} // namespace demodb
