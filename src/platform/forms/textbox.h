#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace forms {

// What a single- and a multi-line text box share: a free text tag, a maximum
// length in GBK bytes, and a change event raised at once, whether the user or
// code changed the text, and only when the text really changes.
struct TextBoxState {
    QString tag;
    int maxLength = 0; // bytes of code page 936; 0 = no limit
    QString lastText;
};

// The tag and the maximum length, as both kinds of box offer them.
class TextBoxProperties {
public:
    QString tag() const { return m_state.tag; }
    void setTag(const QString &tag) { m_state.tag = tag; }
    int maxLength() const { return m_state.maxLength; }
    void setMaxLength(int bytes) { m_state.maxLength = bytes; }

protected:
    TextBoxState m_state;
};

// Both raise gotFocus and lostFocus when the focus moves between controls, not when
// another window (a message box, a menu) takes the keyboard for a while.

// A single-line text box. setText cuts its text to the maximum length; what the
// user types or pastes is cut so that the text never grows past the limit, never
// in the middle of a character. Text held when the limit is set stays whole.
class TextBox : public QLineEdit, public TextBoxProperties {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent);

    QString text() const { return QLineEdit::text(); }
    void setText(const QString &text);
    // The limit in GBK bytes, not QLineEdit's count of characters.
    using TextBoxProperties::maxLength;
    using TextBoxProperties::setMaxLength;

signals:
    void change();
    void gotFocus();
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged();
};

// A multi-line text box with a vertical scroll bar; Tab moves the focus on. Its
// text keeps line breaks in the form of the last text assigned with any: LF, or
// CR LF (two bytes of the limit) as descriptions written on Windows have them,
// so that a stored description comes back out with its breaks as they were.
class MultiLineTextBox : public QPlainTextEdit, public TextBoxProperties {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget *parent);

    QString text() const;
    void setText(const QString &text);

signals:
    void change();
    void gotFocus();
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged();
    QString m_lineBreak = QStringLiteral("\n");
};

} // namespace forms
