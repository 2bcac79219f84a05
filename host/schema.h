#pragma once

#include "ado/connection.h"

#include <QList>
#include <QString>

namespace demodb {

enum class CkbzDefault { Zero, Null };

// Creates ZK_FYXX (FYID primary key, an index on FYDM, on SQLite one covering
// the list, CKBZ defaulting to 0 or to NULL) and GY_HZBM (an index on hz) when they are missing. Throws ado::Error.
void createTablesIfMissing(ado::_Connection *connection, CkbzDefault ckbzDefault = CkbzDefault::Zero);

struct NameAndUnit {
    QString name;
    QString unit;
};

// Creates the unique index on the fee items' name and unit, a NULL counting as the
// empty text in both, when it is missing (on SQLite and PostgreSQL, also through
// ODBC). A table that already holds such duplicates keeps working without it:
// they are returned (each once), and nothing is created. Throws ado::Error.
QList<NameAndUnit> createNameAndUnitIndexIfMissing(ado::_Connection *connection);

} // namespace demodb
