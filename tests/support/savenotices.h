#pragma once

// What a message the editor shows after a save says about the entry: that it was
// not written, or that nobody knows. The failover and slow-link tests check a
// message against the database with these.

#include <QString>

#include <functional>

namespace msgprompts {
class Prompts;
}

namespace savenotices {

// The message says nothing was written.
bool toldNotSaved(const QString &text);
// The message says the outcome is unknown.
bool toldOutcomeUnknown(const QString &text);

// Clicks the open editor's OK again, once a second, until `stored()` says the item is
// in the database or `timeoutMs` is up, and returns whether it got there. A connection
// that lost its server tries it again only after its reconnect spacing, and until then
// a save must be told, truly, that nothing was saved: a save told anything else, or
// told nothing without being stored, fails the test. `confirmText` is the save's own
// question, answered by `prompts`.
bool saveUntilStored(const msgprompts::Prompts &prompts, const QString &confirmText, const std::function<int()> &stored,
                     int timeoutMs);

} // namespace savenotices
