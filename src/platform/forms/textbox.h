#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <functional>

class QFocusEvent;
class QKeyEvent;

namespace forms {

// Whether a key press is pressed with Alt or Meta held: an access key of the
// window or nothing, never a character typed. AltGr (which types characters on
// some layouts) is not Alt. Text that an input method commits comes as no key press.
bool isAccessKeyChord(const QKeyEvent *event);

// What a single- and a multi-line text box share: a free text tag, a maximum
// length in GBK bytes, and a change event raised at once, whether the user or
// code changed the text, and only when the text really changes.
struct TextBoxState {
    QString tag;
    int byteLimit = 0; // bytes of code page 936; 0 = no limit
    QString lastText;
};

// The tag and the maximum length, as both kinds of box offer them. The limit
// counts GBK bytes; its name differs from QLineEdit's maxLength, a count of
// characters that the boxes leave unused.
class TextBoxProperties {
public:
    QString tag() const { return m_state.tag; }
    void setTag(const QString &tag) { m_state.tag = tag; }
    int byteLimit() const { return m_state.byteLimit; }
    void setByteLimit(int bytes) { m_state.byteLimit = bytes; }

protected:
    TextBoxState m_state;
};

// GotFocus and LostFocus belong to moves of the focus between the controls of one
// window. A message box, a menu or another window taking the keyboard for a while
// raises neither. A box that held the focus then raises LostFocus once its window
// moves the focus to another control, at that moment, even while the window is
// inactive; when the window is active again, the control the focus lands on raises
// GotFocus unless it is the one that held the focus. Both kinds of box raise their
// gotFocus and lostFocus by this rule.
class FocusMoves {
public:
    FocusMoves(QWidget *box, std::function<void()> gotFocus, std::function<void()> lostFocus);
    ~FocusMoves();
    FocusMoves(const FocusMoves &) = delete;
    FocusMoves &operator=(const FocusMoves &) = delete;

    void focusIn();
    void focusOut(const QFocusEvent *event);
    // Forgets that the box held the focus, raising nothing: the next focus it gets
    // raises GotFocus, as for a box just created.
    void reset();

private:
    enum class Holding { No, Yes, WhileAway };
    void watchForAMoveWhileAway();
    void lose();

    QWidget *m_box;
    std::function<void()> m_gotFocus;
    std::function<void()> m_lostFocus;
    Holding m_holding = Holding::No;
    QMetaObject::Connection m_moveWatch;
};

// A single-line text box. assignText cuts its text to the maximum length; what the
// user types or pastes is cut so that the text never grows past the limit, never
// in the middle of a character. Text held when the limit is set stays whole. Of
// text with line breaks that the user types or pastes, the first line comes in;
// text put in by code keeps its breaks. Alt or Meta with a key types nothing.
class TextBox : public QLineEdit, public TextBoxProperties {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent);

    // Code puts in a text; QLineEdit::setText puts it in as if typed.
    void assignText(const QString &text);
    // Puts in a part of the text the box holds (its trimmed form, say) without the
    // cut of assignText: the limit bounds what is added, never what the box held.
    void shortenTo(const QString &part);
    // The box as it was created: empty, no tag, no limit, not holding the focus.
    // Raises nothing, as a box coming into being raises nothing.
    void reset();

signals:
    void change();
    void gotFocus();
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged();
    bool holdsAsAssigned(const QString &text) const;
    bool m_assigning = false; // code puts the text in, not the user
    FocusMoves m_focusMoves;
};

// A multi-line text box with a vertical scroll bar; Tab moves the focus on. Its
// text keeps line breaks in the form of the last text assigned with any: LF, or
// CR LF (two bytes of the limit) as descriptions written on Windows have them,
// so that a stored description comes back out with its breaks as they were.
// Alt or Meta with a key types nothing, as in the single-line box.
class MultiLineTextBox : public QPlainTextEdit, public TextBoxProperties {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget *parent);

    QString text() const;
    void assignText(const QString &text);
    // As TextBox::reset; line breaks typed afterwards are LF again.
    void reset();

signals:
    void change();
    void gotFocus();
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged();
    QString m_lineBreak = QStringLiteral("\n");
    bool m_assigning = false; // code puts the text in, not the user
    FocusMoves m_focusMoves;
};

} // namespace forms
