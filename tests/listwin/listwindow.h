#pragma once

// What the list window tests share: the list window opened modally around a
// test body, its controls by name, its grid's texts and cells, and a poll that
// acts inside modal loops.

#include "flexgrid/flexgrid.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "testdb.h"
#include "typing.h"
#include "whenshown.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace listwindow {

using typing::focusName;
using typing::KeystrokeCounter;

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

// The texts of one grid row, column by column (row 0 is the header).
inline QStringList rowTexts(int row)
{
    QStringList texts;
    for (int col = 0; col < grid()->cols(); ++col)
        texts << grid()->textMatrix(row, col);
    return texts;
}

// The centre of the name cell of a data row, in the grid viewport's pixels.
inline QPoint nameCellCenter(int row)
{
    return grid()->visualRect(grid()->model()->index(row - 1, listcolumns::Name)).center();
}

// Lets the queued keystrokes reach the focus, as the event loop would after a handler.
inline void deliverQueuedKeys()
{
    QCoreApplication::processEvents();
}

// Runs `check` every few milliseconds while it lives, also inside nested modal
// loops (a real message box runs its own, where only the test's timers get to act).
class Poll {
public:
    explicit Poll(std::function<void()> check, int intervalMs = 5)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(check));
        m_timer.start(intervalMs);
    }

private:
    QTimer m_timer;
};

// Runs the list window modally and `body` inside it once its first activation
// has filled the grid (and the fill's Left keystroke has been delivered). The
// window is closed afterwards, also when `body` stopped at a failed check.
// Returns whether showModal returned.
inline bool withList(const std::function<void()> &body)
{
    bool bodyRan = false;
    whenShown(&list(), [&] {
        const auto closeList = qScopeGuard([] {
            if (list().isVisible())
                list().close();
        });
        if (!QTest::qWaitForWindowActive(&list()))
            QFAIL("the list window did not become active");
        QTRY_COMPARE(grid()->cols(), listcolumns::Count);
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

// The data row whose input code cell holds `code`, or 0.
inline int rowOfCode(const QString &code)
{
    for (int row = 1; row < grid()->rows(); ++row)
        if (grid()->textMatrix(row, listcolumns::Code) == code)
            return row;
    return 0;
}

} // namespace listwindow
