#pragma once

#include "wait/wait.h"

#include <QTimer>
#include <QWidget>
#include <functional>

// Runs `body` from the event loop once `window` shows and no wait (wait/wait.h) runs.
// A window that reads the database as it opens waits in a local event loop, where
// a plain zero timer would run `body` before the window is there.
inline void whenShown(QWidget *window, std::function<void()> body)
{
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [poll, window, body = std::move(body)] {
        if (!window->isVisible() || wait::active())
            return;
        const std::function<void()> run = body;
        poll->stop();
        poll->deleteLater();
        run();
    });
    poll->start(1);
}
