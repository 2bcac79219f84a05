#pragma once

// What a message the editor shows after a save says about the entry: that it was
// not written, or that nobody knows. The failover and slow-link tests check a
// message against the database with these.

#include <QString>

namespace savenotices {

// The message says nothing was written.
bool toldNotSaved(const QString &text);
// The message says the outcome is unknown.
bool toldOutcomeUnknown(const QString &text);

} // namespace savenotices
