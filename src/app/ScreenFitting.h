// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QEvent;
class QScreen;
class QScrollArea;
class QWidget;

// Keeps a window of one designed size whole on its screen: the window takes
// the designed size, or what of it the screen holds with the rest scrolling
// in its scroll area, and stands centred on the screen. A new screen, a new
// free area or a new frame fits it again; maximising is undone.
class ScreenFitting : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QWidget* window = nullptr;
        QScrollArea* scrollArea = nullptr;
        QSize designedSize;
        // The part of the screen the window may take, frame included; when
        // not given, the available area of the window's screen.
        std::function<QRect()> screenArea;
        // How many windows of this program other processes show now.
        std::function<int()> otherWindows;
    };

    explicit ScreenFitting(Setup setup);

    // Sizes the window to the designed size, or to what of it the screen
    // holds, and places it on the screen whole.
    void fit();

    // What the window passes on of its own events.
    void shown();
    void stateChanged(QEvent* event);
    // A move or a resize, handled by the window.
    void movedOrResized(QEvent* event);

private:
    QRect screenArea() const;
    // The window frame's width on each side, or a guess before it has one.
    QMargins frameMargins() const;
    void screenChanged(QScreen* screen);

    Setup setup_;
    // The frame the window was last fitted with; a new one fits it again.
    QMargins fittedFrame_;
    // How far down and right of the centre the window opens: one step for each
    // window of this program already shown.
    std::optional<int> cascadeSteps_;
};
