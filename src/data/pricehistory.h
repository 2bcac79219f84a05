#pragma once

#include "ado/recordset.h"

#include <QString>
#include <QVariant>
#include <cstdint>

// The price history of the fee items, where the database keeps one: a table that
// the host creates (or not). Without it every statement of the component stays as
// it is and none names the table.
namespace pricehistory {

// The history table's name.
extern const QString Table;

// Asks MainConn's database whether it holds the history table (one catalog query
// that binds the name) and keeps the answer until the next call; at each load of
// the list. A database reached through ODBC that is neither SQLite nor PostgreSQL
// keeps none. Throws ado::Error.
void detect();
// The last answer of detect() for this thread; false before the first.
bool kept();

enum class Action { Add, Edit, Delete, Hide, Unhide };

// One change of an item: what it was as the list showed it, and what it became.
// A price that did not exist (before an add, after a delete) is a null QVariant.
struct Change {
    Action action = Action::Edit;
    int32_t id = 0;
    QString name;
    QString unit;
    QVariant oldPrice;
    QVariant newPrice;
    QVariant oldStandard;
    QVariant newStandard;
};

// Writes one history row for `change` with the database user and the time, in the
// transaction the caller holds open for the change itself. Throws ado::Error.
void record(const Change &change);

// The history of item `id`, newest first: time (text), action, name, unit, old and
// new price, old and new standard price, user. Throws ado::Error.
void openHistory(ado::Recordset &records, int32_t id);

// The word the history shows for an action.
QString actionText(Action action);

} // namespace pricehistory
