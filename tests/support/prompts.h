#pragma once

#include "forms/msgbox.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

namespace msgprompts {

// Answers message boxes as the test scripts them and keeps every prompt seen,
// while it lives. Unscripted prompts get their default button.
class Prompts {
public:
    Prompts();
    ~Prompts();
    Prompts(const Prompts &) = delete;
    Prompts &operator=(const Prompts &) = delete;

    void answer(const QString &text, forms::MsgAnswer answer) { m_answers.insert(text, answer); }
    // Runs when a prompt with `text` appears, before it is answered.
    void onPrompt(const QString &text, std::function<void()> action) { m_actions.insert(text, std::move(action)); }

    const QList<forms::MsgPrompt> &seen() const { return m_seen; }
    QStringList texts() const;

private:
    forms::MsgAnswer respond(const forms::MsgPrompt &prompt);

    QList<forms::MsgPrompt> m_seen;
    QHash<QString, forms::MsgAnswer> m_answers;
    QHash<QString, std::function<void()>> m_actions;
};

} // namespace msgprompts
