#pragma once

// What the list window tests share: a database made MainConn, the list window
// opened modally around a test body, the controls by name, and a count of the
// keystrokes the window queues.

#include "data/mainconn.h"
#include "flexgrid/flexgrid.h"
#include "forms/sendkeys.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"
#include "testdb.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace listwindow {

// A fresh database of `backend` holding `fees`, made MainConn.
inline ComPtr<ado::Connection> openDatabase(testdb::Backend backend, const QList<testdb::Fee> &fees)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    for (const testdb::Fee &fee : fees)
        testdb::insertFee(connection.get(), fee);
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(connection.get()));
    return connection;
}

inline frmTariff &list()
{
    return frmTariff::instance();
}

inline flexgrid::FlexGrid *grid()
{
    return list().findChild<flexgrid::FlexGrid *>(QStringLiteral("Grid"));
}

inline forms::TextBox *searchBox()
{
    return list().findChild<forms::TextBox *>(QStringLiteral("txtPinyin"));
}

inline QPushButton *exitButton()
{
    return list().findChild<QPushButton *>(QStringLiteral("cmdFinish"));
}

inline QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Counts the keystrokes queued while it lives.
class KeystrokeCounter {
public:
    KeystrokeCounter()
    {
        forms::setKeystrokeObserver([this](Qt::Key key) { m_keys.append(key); });
    }
    ~KeystrokeCounter() { forms::setKeystrokeObserver(nullptr); }
    KeystrokeCounter(const KeystrokeCounter &) = delete;
    KeystrokeCounter &operator=(const KeystrokeCounter &) = delete;

    QList<Qt::Key> take() { return std::exchange(m_keys, {}); }

private:
    QList<Qt::Key> m_keys;
};

// Lets the queued keystrokes reach the focus, as the event loop would after a handler.
inline void deliverQueuedKeys()
{
    QCoreApplication::processEvents();
}

// Runs the list window modally and `body` inside it once its first activation
// has filled the grid (and the fill's Left keystroke has been delivered). The
// window is closed afterwards, also when `body` stopped at a failed check.
// Returns whether showModal returned.
inline bool withList(const std::function<void()> &body)
{
    bool bodyRan = false;
    QTimer::singleShot(0, &list(), [&] {
        const auto closeList = qScopeGuard([] {
            if (list().isVisible())
                list().close();
        });
        if (!QTest::qWaitForWindowActive(&list()))
            QFAIL("the list window did not become active");
        QTRY_COMPARE(grid()->cols(), 8);
        deliverQueuedKeys();
        bodyRan = true;
        body();
    });
    try {
        list().showModal();
    } catch (const ado::Error &error) {
        qWarning("showModal failed: %s", qPrintable(error.message()));
        return false;
    }
    return bodyRan;
}

// The data row whose input code column holds `code`, or 0.
inline int rowOfCode(const QString &code)
{
    for (int row = 1; row < grid()->rows(); ++row)
        if (grid()->textMatrix(row, 1) == code)
            return row;
    return 0;
}

} // namespace listwindow
