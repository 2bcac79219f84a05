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

// Creates the price history table ZK_FYJGLS and its index on FYID when missing
// (SQLite and PostgreSQL; through ODBC too). The component keeps a history where the
// table exists. Throws ado::Error.
void createPriceHistoryIfMissing(ado::_Connection *connection);

// The unique index on the fee items' name and unit.
extern const QString NameAndUnitIndex;

// Why the unique index on name and unit is missing (nothing: it is there, or it is
// not made on this kind of database).
struct MissingIndex {
    QList<NameAndUnit> duplicates; // each once: the table already holds them
    // On PostgreSQL, the rights the connection's role lacks to make it: only the
    // table's owner may index it, and only in a schema where it may create.
    QString tableOwner;          // ZK_FYXX's owner, when the role is not (a member of) it
    QString schemaWithoutCreate; // ZK_FYXX's schema, when the role may not create in it
};

// Creates the unique index on the fee items' name and unit, a NULL counting as the
// empty text in both, when it is missing (on SQLite and PostgreSQL, also through
// ODBC). A table that already holds such duplicates keeps working without it, and so
// does a PostgreSQL table the connection's role lacks the rights to index: nothing is
// created, and what kept it from being made is returned. Throws ado::Error.
MissingIndex createNameAndUnitIndexIfMissing(ado::_Connection *connection);

} // namespace demodb
