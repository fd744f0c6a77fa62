#pragma once

// Opens a widget's pop-up menu as a user does, with the pointer's right button, and works it
// with the keyboard while it is open.
//
// The click goes through the window, as the pointer's events come: that is where Qt turns the
// right button into a context menu request (QTest's widget overload hands the press to the
// widget itself and never asks for a menu). The menu's own loop runs inside the click, so the
// keys are sent from a timer once the menu shows; a menu the keys leave open fails the test and
// is closed, instead of holding the test forever.

#include "tests/support/wait.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quelmo::testing {

// Right button at the centre of `target`; `look` sees the open menu before the keys go to it.
inline void UseContextMenu(QWidget* target, const char* menuName, const std::vector<Qt::Key>& keys,
                           const std::function<void(QMenu*)>& look = {}) {
    bool done = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (done || !menu || !menu->isVisible())
            return;
        done = true;
        EXPECT_EQ(menu->objectName(), QLatin1String(menuName));
        if (look)
            look(menu);
        for (Qt::Key key : keys)
            QTest::keyClick(menu, key);
        QTimer::singleShot(2000, menu, [menu] {
            if (menu->isVisible()) {
                ADD_FAILURE() << "the menu is still open";
                menu->close();
            }
        });
    });
    poll.start();
    QWindow* window = target->window()->windowHandle();
    QTest::mouseClick(window, Qt::RightButton, {},
                      window->mapFromGlobal(target->mapToGlobal(target->rect().center())));
    QUELMO_WAIT_TRUE(done && !QApplication::activePopupWidget(), 3000);
}

} // namespace quelmo::testing
