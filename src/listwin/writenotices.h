#pragma once

#include "ado/error.h"
#include "forms/msgbox.h"

#include <QString>
#include <optional>

// What a clerk is told when a write meets another clerk's work or a failing database,
// in the editor's save and in the list's item actions alike.
namespace writenotices {

enum class Subject { Save, Action };

// A write refused because another clerk deleted the item; `listRefreshed` says whether
// the list now shows that.
forms::MsgPrompt deletedByOther(Subject subject, const QString &name, bool listRefreshed);
// A write refused because another clerk changed the item after the list was read (or
// deleted it and a new item took its identifier).
forms::MsgPrompt changedByOther(Subject subject, const QString &name, bool listRefreshed);
// The write was done; the list could not be read again.
forms::MsgPrompt listNotRefreshed(Subject subject);
// A lost connection: nothing was written (ConnectionLost), or the write may have
// been done (OutcomeUnknown). None for any other failure.
std::optional<forms::MsgPrompt> connectionFailure(Subject subject, ado::Failure failure);

} // namespace writenotices
