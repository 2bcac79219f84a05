#include "textbox.h"

#include "codepage/codepage.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWindow>
#include <algorithm>

namespace forms {
namespace {

struct Range {
    int from = 0;
    int length = 0;
};

const QString CrLf = QStringLiteral("\r\n");

// How many leading code units of `text` fit in `maxBytes`, never splitting a
// character or a line break (CR LF).
int fittingPrefix(const QString &text, int maxBytes)
{
    const int fit = codepage::gbkPrefixLength(text, maxBytes);
    return fit > 0 && fit < text.size() && text.at(fit - 1) == u'\r' && text.at(fit) == u'\n' ? fit - 1 : fit;
}

// The characters just before the caret whose bytes make up at least `excessBytes`:
// what was typed or pasted last is what gets cut, never half a character or half
// a line break (CR LF).
Range excessBeforeCaret(const QString &text, int caret, int excessBytes)
{
    int keep = caret;
    for (int removed = 0; keep > 0 && removed < excessBytes;) {
        const int width = keep > 1 && text.at(keep - 1).isLowSurrogate() && text.at(keep - 2).isHighSurrogate() ? 2 : 1;
        keep -= width;
        removed += codepage::gbkByteLength(text.mid(keep, width));
    }
    if (keep > 0 && keep < caret && text.at(keep - 1) == u'\r' && text.at(keep) == u'\n')
        --keep;
    return {keep, caret - keep};
}

QString cutToLimit(const QString &text, int byteLimit)
{
    if (byteLimit <= 0 || codepage::gbkByteLength(text) <= byteLimit)
        return text;
    return text.left(fittingPrefix(text, byteLimit));
}

// A multi-line box shows a line break as a paragraph of its document, whether the
// text has it as CR LF, LF or a lone CR.
QString shownText(QString text)
{
    return text.replace(CrLf, QStringLiteral("\n")).replace(u'\r', u'\n');
}

QString textWithBreaks(QString shown, const QString &lineBreak)
{
    return lineBreak == CrLf ? shown.replace(u'\n', CrLf) : shown;
}

// Whether every line break of `text` has the form `lineBreak` already, so that a
// box of that form gives the text back as it is.
bool hasBreaksOfForm(const QString &text, const QString &lineBreak)
{
    const bool crLf = lineBreak == CrLf;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) == u'\r') {
            if (!crLf || at + 1 == text.size() || text.at(at + 1) != u'\n')
                return false;
            ++at;
        } else if (text.at(at) == u'\n' && crLf) {
            return false;
        }
    }
    return true;
}

// Where a position of the shown text lies in the text with its breaks, and back.
int textPosition(const QString &shown, int position, const QString &lineBreak)
{
    return lineBreak == CrLf ? position + static_cast<int>(shown.left(position).count(u'\n')) : position;
}

int shownPosition(const QString &text, int position, const QString &lineBreak)
{
    return lineBreak == CrLf ? position - static_cast<int>(text.left(position).count(u'\r')) : position;
}

bool isLineBreak(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::LineSeparator
           || character == QChar::ParagraphSeparator;
}

// What an edit of the user's added past the first line break of the added text. The
// added text ends at the caret; it begins where the text before the edit stops
// matching, and no earlier than the caret less the growth.
Range pastFirstLine(const QString &before, const QString &now, int caret)
{
    const int bound = std::max(0, caret - std::max(0, static_cast<int>(now.size() - before.size())));
    int start = 0;
    while (start < bound && start < before.size() && before.at(start) == now.at(start))
        ++start;
    for (int at = start; at < caret; ++at)
        if (isLineBreak(now.at(at)))
            return {at, caret - at};
    return {};
}

// What an edit changed: the texts before and after it without their common
// beginning and end, never parting a surrogate pair.
struct ChangedPart {
    QString removed;
    QString added;
};

ChangedPart changedPart(const QString &before, const QString &now)
{
    const qsizetype shorter = std::min(before.size(), now.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == now.at(head))
        ++head;
    if (head > 0 && now.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == now.at(now.size() - 1 - tail))
        ++tail;
    if (tail > 0 && now.at(now.size() - tail).isLowSurrogate())
        --tail;
    return {before.mid(head, before.size() - head - tail), now.mid(head, now.size() - head - tail)};
}

// Bytes by which an edit takes `now` past the limit, or past the length of a text
// held when the limit was set, when that was longer; 0 when it stays within.
// Only the changed part is counted in full, and of the text before it no more
// than the limit, so that typing into a long held text does not count it all.
int excessBytes(const TextBoxState &state, const QString &now)
{
    const ChangedPart changed = changedPart(state.lastText, now);
    const int growth = codepage::gbkByteLength(changed.added) - codepage::gbkByteLength(changed.removed);
    if (growth <= 0)
        return 0;
    const bool heldLonger = codepage::gbkPrefixLength(state.lastText, state.byteLimit) < state.lastText.size();
    if (heldLonger)
        return growth;
    return std::max(0, codepage::gbkByteLength(state.lastText) + growth - state.byteLimit);
}

// Decides what an edit of the user's means: a range to cut when it grew the text
// past the limit (a text held when the limit was set may stay as long as it was),
// else whether it is a real change to report.
enum class EditOutcome { Cut, Changed, Unchanged };

EditOutcome classifyEdit(const TextBoxState &state, const QString &now, int caret, Range *cut)
{
    if (state.byteLimit > 0) {
        if (const int excess = excessBytes(state, now); excess > 0) {
            *cut = excessBeforeCaret(now, caret, excess);
            if (cut->length > 0)
                return EditOutcome::Cut;
        }
    }
    return now == state.lastText ? EditOutcome::Unchanged : EditOutcome::Changed;
}

// Focus events of another window or a popup taking the keyboard, or giving it back.
bool isAwayOrBack(const QFocusEvent *event)
{
    return event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
}

} // namespace

// Qt's line and text edits insert the text of an Alt combination that no shortcut
// consumed, as when the access key's button is disabled.
bool isAccessKeyChord(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    return modifiers & (Qt::AltModifier | Qt::MetaModifier) && !(modifiers & Qt::GroupSwitchModifier);
}

FocusMoves::FocusMoves(QWidget *box, std::function<void()> gotFocus, std::function<void()> lostFocus)
    : m_box(box), m_gotFocus(std::move(gotFocus)), m_lostFocus(std::move(lostFocus))
{
}

FocusMoves::~FocusMoves()
{
    QObject::disconnect(m_moveWatch);
}

void FocusMoves::focusIn()
{
    // The box that held the focus gets it back: no move. Qt may also repeat a
    // FocusIn, as on a window's first activation: one GotFocus only.
    const bool arriving = m_holding == Holding::No;
    QObject::disconnect(m_moveWatch);
    m_holding = Holding::Yes;
    if (arriving)
        m_gotFocus();
}

void FocusMoves::focusOut(const QFocusEvent *event)
{
    if (isAwayOrBack(event)) {
        if (m_holding == Holding::Yes) {
            m_holding = Holding::WhileAway;
            watchForAMoveWhileAway();
        }
    } else if (m_holding != Holding::No) {
        lose();
    }
}

// The window moves its focus to another control, as a check after a message box
// does while its window is still inactive: the move is made now.
void FocusMoves::watchForAMoveWhileAway()
{
    QWindow *window = m_box->window()->windowHandle();
    if (!window)
        return;
    m_moveWatch = QObject::connect(window, &QWindow::focusObjectChanged, m_box, [this](QObject *focus) {
        // Focus cleared, or the window itself, is no move to another control.
        const auto *control = qobject_cast<QWidget *>(focus);
        if (control && control != m_box && !control->isWindow())
            lose();
    });
}

void FocusMoves::lose()
{
    reset();
    m_lostFocus();
}

void FocusMoves::reset()
{
    QObject::disconnect(m_moveWatch);
    m_holding = Holding::No;
}

TextBox::TextBox(QWidget *parent)
    : QLineEdit(parent), m_focusMoves(
                             this, [this] { emit gotFocus(); }, [this] { emit lostFocus(); })
{
    connect(this, &QLineEdit::textChanged, this, &TextBox::onTextChanged);
}

void TextBox::assignText(const QString &text)
{
    const QString fitted = cutToLimit(text, m_state.byteLimit);
    if (holdsAsAssigned(fitted))
        return;
    const QScopedValueRollback assigning(m_assigning, true);
    QLineEdit::setText(fitted);
}

// Whether the box holds `text` just as QLineEdit::setText(text) leaves it: the
// caret at the end, nothing selected, nothing to undo or redo, not modified, and
// no input method to reset (it is reset only while the box has the focus).
// Assigning it again would change nothing and raise no change; a handler that
// assigns the text it was raised for (upper-cased already, say) costs nothing then.
bool TextBox::holdsAsAssigned(const QString &text) const
{
    return text == this->text() && cursorPosition() == text.size() && !hasSelectedText() && !isUndoAvailable()
           && !isRedoAvailable() && !isModified() && !hasFocus();
}

void TextBox::shortenTo(const QString &part)
{
    const QScopedValueRollback assigning(m_assigning, true);
    QLineEdit::setText(part);
}

void TextBox::reset()
{
    {
        const QSignalBlocker silent(this);
        QLineEdit::setText(QString()); // the undo history goes with the text
    }
    m_state = {};
    m_focusMoves.reset();
}

void TextBox::onTextChanged()
{
    Range cut;
    // Single-line: of what the user typed or pasted, the first line stays. Removing the
    // rest changes the text again; that nested run applies the limit and reports.
    if (!m_assigning && (cut = pastFirstLine(m_state.lastText, text(), cursorPosition())).length > 0) {
        setSelection(cut.from, cut.length);
        del();
        return;
    }
    switch (classifyEdit(m_state, text(), cursorPosition(), &cut)) {
    case EditOutcome::Cut:
        // Removing the excess changes the text again; that nested run reports the change.
        setSelection(cut.from, cut.length);
        del();
        break;
    case EditOutcome::Changed:
        m_state.lastText = text();
        emit change();
        break;
    case EditOutcome::Unchanged:
        break;
    }
}

void TextBox::keyPressEvent(QKeyEvent *event)
{
    if (isAccessKeyChord(event))
        event->ignore();
    else
        QLineEdit::keyPressEvent(event);
}

void TextBox::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_focusMoves.focusIn();
}

void TextBox::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_focusMoves.focusOut(event);
}

MultiLineTextBox::MultiLineTextBox(QWidget *parent)
    : QPlainTextEdit(parent), m_focusMoves(
                                  this, [this] { emit gotFocus(); }, [this] { emit lostFocus(); })
{
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(this, &QPlainTextEdit::textChanged, this, &MultiLineTextBox::onTextChanged);
}

QString MultiLineTextBox::text() const
{
    return textWithBreaks(toPlainText(), m_lineBreak);
}

void MultiLineTextBox::assignText(const QString &text)
{
    // The breaks of an assigned text set the box's form: a description read with
    // CR LF is written back with CR LF, and breaks typed into it follow suit.
    if (text.contains(CrLf))
        m_lineBreak = CrLf;
    else if (text.contains(u'\n'))
        m_lineBreak = QStringLiteral("\n");
    QString shown = shownText(text);
    QString fitted = hasBreaksOfForm(text, m_lineBreak) ? text : textWithBreaks(shown, m_lineBreak);
    if (m_state.byteLimit > 0 && codepage::gbkByteLength(fitted) > m_state.byteLimit) {
        fitted = cutToLimit(fitted, m_state.byteLimit);
        shown = shownText(fitted);
    }
    // setPlainText reports a change even for the same text; a box reports real changes only.
    if (fitted == textWithBreaks(shownText(m_state.lastText), m_lineBreak))
        return;
    // The text is known: the change it raises need not read it back from the document.
    m_state.lastText = fitted;
    const QScopedValueRollback assigning(m_assigning, true);
    setPlainText(shown);
}

void MultiLineTextBox::reset()
{
    {
        const QSignalBlocker silent(this);
        setPlainText(QString()); // the undo history goes with the text
    }
    m_state = {};
    m_lineBreak = QStringLiteral("\n");
    m_focusMoves.reset();
}

void MultiLineTextBox::onTextChanged()
{
    if (m_assigning) {
        emit change();
        return;
    }
    const QString shown = toPlainText();
    const QString now = textWithBreaks(shown, m_lineBreak);
    Range cut;
    switch (classifyEdit(m_state, now, textPosition(shown, textCursor().position(), m_lineBreak), &cut)) {
    case EditOutcome::Cut: {
        QTextCursor cursor = textCursor();
        cursor.setPosition(shownPosition(now, cut.from, m_lineBreak));
        cursor.setPosition(shownPosition(now, cut.from + cut.length, m_lineBreak), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        break;
    }
    case EditOutcome::Changed:
        m_state.lastText = now;
        emit change();
        break;
    case EditOutcome::Unchanged:
        break;
    }
}

void MultiLineTextBox::keyPressEvent(QKeyEvent *event)
{
    if (isAccessKeyChord(event))
        event->ignore();
    else
        QPlainTextEdit::keyPressEvent(event);
}

void MultiLineTextBox::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    m_focusMoves.focusIn();
}

void MultiLineTextBox::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_focusMoves.focusOut(event);
}

} // namespace forms
