#pragma once

#include "ado/connection.h"

#include <QString>
#include <QVariantList>
#include <functional>

namespace demodb {

// Runs `work` in one transaction of the connection's database: committed when it
// returns, rolled back when it throws. Setting up a database writes thousands of
// rows; one commit instead of one per row keeps that to a moment. Called inside
// a transaction already open on the same connection, it runs `work` in that one.
void inTransaction(ado::_Connection *connection, const std::function<void()> &work);

// As inTransaction, but the transaction holds the database's write lock from its
// start (SQLite's BEGIN IMMEDIATE; on PostgreSQL a lock that every set-up takes), so
// that set-ups running at once take turns: each sees what the one before it wrote.
void inWriteTransaction(ado::_Connection *connection, const std::function<void()> &work);

// The first value of the first row `query` returns with `parameters` bound; a null
// QVariant when it returns no row. Throws ado::Error.
QVariant firstValue(ado::_Connection *connection, const QString &query, const QVariantList &parameters = {});

} // namespace demodb
