/*
 * Installs itself as the process's message box responder, records each prompt and answers it by
 * its exact text, or with its default button when no answer was scripted. There is one responder
 * for the process, so only one of these should live at a time.
 */
#include "prompts.h"

namespace msgprompts {

namespace {

forms::MsgAnswer defaultAnswer(const forms::MsgPrompt &prompt)
{
    const bool second = prompt.defaultButton == forms::MsgDefault::Second;
    switch (prompt.buttons) {
    case forms::MsgButtons::OkCancel:
        return second ? forms::MsgAnswer::Cancel : forms::MsgAnswer::Ok;
    case forms::MsgButtons::YesNo:
        return second ? forms::MsgAnswer::No : forms::MsgAnswer::Yes;
    case forms::MsgButtons::Ok:
        break;
    }
    return forms::MsgAnswer::Ok;
}

} // namespace

Prompts::Prompts()
{
    forms::setMsgResponder([this](const forms::MsgPrompt &prompt) { return respond(prompt); });
}

Prompts::~Prompts()
{
    forms::setMsgResponder(nullptr);
}

QStringList Prompts::texts() const
{
    QStringList texts;
    for (const forms::MsgPrompt &prompt : m_seen)
        texts.append(prompt.text);
    return texts;
}

forms::MsgAnswer Prompts::respond(const forms::MsgPrompt &prompt)
{
    // The prompt is recorded first and the answer looked up last, so an action already finds it in
    // seen() and may still script its answer.
    m_seen.append(prompt);
    if (const auto action = m_actions.value(prompt.text))
        action();
    if (m_answers.contains(prompt.text))
        return m_answers.value(prompt.text);
    return defaultAnswer(prompt);
}

} // namespace msgprompts
