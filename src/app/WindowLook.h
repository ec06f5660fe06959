// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <QList>

class QGroupBox;
class QObject;
class QWidget;

// The window's colours: the designed white under a light palette, the
// palette's own colours under a dark one (whose light texts white would
// swallow), and the skin's button colour when a skin file is used. It follows
// the desktop when it switches between light and dark.
class WindowLook {
public:
    // designedWhite: the window's parts that are white by design, the window
    // itself first.
    explicit WindowLook(QList<QWidget*> designedWhite);
    ~WindowLook();
    WindowLook(const WindowLook&) = delete;
    WindowLook& operator=(const WindowLook&) = delete;

    // A skin file is used: the designed white gives way to its colours.
    void setSkinned();
    void apply();

    // Group boxes that show their own background inside the frame, as designed.
    static void showOwnBackground(const QList<QGroupBox*>& boxes, QObject* owner);

private:
    QList<QWidget*> designedWhite_;
    bool skinned_ = false;
    std::unique_ptr<QObject> paletteWatch_;
};
