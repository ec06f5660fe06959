// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ScreenFitting.h"

#include <algorithm>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

ScreenFitting::ScreenFitting(Setup setup) : QObject(setup.window), setup_(std::move(setup)) {}

QRect ScreenFitting::screenArea() const {
    if (setup_.screenArea)
        return setup_.screenArea();
    const QWidget* window = setup_.window;
    const QScreen* shown = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect(QPoint(0, 0), setup_.designedSize);
}

QMargins ScreenFitting::frameMargins() const {
    const QWidget* window = setup_.window;
    if (window->isVisible()) {
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        if (!margins.isNull())
            return margins;
    }
    // Before a window manager has framed it: a title bar and thin borders.
    const int border = 4;
    return QMargins(border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
}

void ScreenFitting::fit() {
    QWidget* window = setup_.window;
    const QRect area = screenArea();
    const QMargins frame = frameMargins();
    fittedFrame_ = frame;
    const QSize room = area.size().shrunkBy(frame);
    const QSize designed = setup_.designedSize;
    QSize client = designed;
    if (designed.width() > room.width() || designed.height() > room.height()) {
        // What does not fit scrolls; a scroll bar takes room from the other direction.
        const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, setup_.scrollArea);
        bool across = designed.width() > room.width();
        bool down = designed.height() > room.height();
        across = across || (down && designed.width() + bar > room.width());
        down = down || (across && designed.height() + bar > room.height());
        client = QSize(std::min(designed.width() + (down ? bar : 0), room.width()),
                       std::min(designed.height() + (across ? bar : 0), room.height()));
    }
    window->setFixedSize(client);
    QRect whole(QPoint(0, 0), client.grownBy(frame));
    whole.moveCenter(area.center());
    // A second window opens down and to the right of the first, so that both
    // are seen; counted once, when the window first takes its place.
    if (!cascadeSteps_)
        cascadeSteps_ = setup_.otherWindows ? std::max(0, setup_.otherWindows()) : 0;
    if (*cascadeSteps_ > 0) {
        const int step = std::max(24, frame.top());
        const int room =
            std::max(1, std::min(area.right() - whole.right(), area.bottom() - whole.bottom()) / step);
        const int steps = (*cascadeSteps_ - 1) % room + 1;
        whole.translate(steps * step, steps * step);
    }
    // Never partly off the screen: the title bar first, then the rest.
    whole.moveRight(std::min(whole.right(), area.right()));
    whole.moveBottom(std::min(whole.bottom(), area.bottom()));
    whole.moveLeft(std::max(whole.left(), area.left()));
    whole.moveTop(std::max(whole.top(), area.top()));
    window->move(whole.topLeft());
}

void ScreenFitting::shown() {
    if (QWindow* handle = setup_.window->windowHandle()) {
        // A screen of another size, or one whose free area changes, fits the window again.
        connect(handle, &QWindow::screenChanged, this, &ScreenFitting::screenChanged, Qt::UniqueConnection);
        if (QScreen* screen = handle->screen())
            connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFitting::fit,
                    Qt::UniqueConnection);
    }
}

void ScreenFitting::screenChanged(QScreen* screen) {
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFitting::fit, Qt::UniqueConnection);
    fit();
}

void ScreenFitting::stateChanged(QEvent* event) {
    QWidget* window = setup_.window;
    // The window has one size: a window manager that offers to maximise it, or
    // to show it full screen, is undone.
    if (event->type() == QEvent::WindowStateChange &&
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        QTimer::singleShot(0, this, [this, window] {
            window->setWindowState(window->windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            fit();
        });
    }
}

void ScreenFitting::movedOrResized(QEvent* event) {
    // The window manager frames the window after it is shown; a frame other
    // than the one it was fitted with fits it again.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && setup_.window->isVisible() &&
        frameMargins() != fittedFrame_)
        QTimer::singleShot(0, this, [this] {
            if (frameMargins() != fittedFrame_)
                fit();
        });
}
