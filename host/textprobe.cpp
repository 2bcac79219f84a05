#include "textprobe.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace textprobe {

namespace {

// The signal handler only wakes the GUI thread, which reads the widgets.
int wakePipe[2] = {-1, -1};

void onProbeSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

QJsonValue focusedText()
{
    QWidget *focus = QApplication::focusWidget();
    if (const auto *line = qobject_cast<QLineEdit *>(focus))
        return line->text();
    if (const auto *box = qobject_cast<QPlainTextEdit *>(focus))
        return box->toPlainText();
    return QJsonValue::Null;
}

QJsonArray messageBoxes()
{
    QJsonArray boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (const auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            boxes.append(
                QJsonObject{{QStringLiteral("title"), box->windowTitle()}, {QStringLiteral("text"), box->text()}});
    }
    return boxes;
}

// Written whole under its final name, so that a reader never sees half of it.
void writeShownTexts(const QString &file)
{
    const QJsonObject shown{{QStringLiteral("focused"), focusedText()},
                            {QStringLiteral("messageBoxes"), messageBoxes()}};
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(shown).toJson(QJsonDocument::Compact));
        out.commit();
    }
}

} // namespace

void installFromEnvironment()
{
    const QString file = qEnvironmentVariable("FEELEDGER_TEXT_PROBE");
    if (file.isEmpty() || ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [file] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        writeShownTexts(file);
    });
    struct sigaction action {};
    action.sa_handler = onProbeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

} // namespace textprobe
