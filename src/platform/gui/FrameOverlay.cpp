// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/FrameOverlay.h"

#include <cmath>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

// The overlay is a child of the list and covers its whole rect. It takes no clicks or focus, so
// the list underneath behaves as before.
FrameOverlay::FrameOverlay(QAbstractScrollArea* list) : QWidget(list) {
    setObjectName(list->objectName() + QStringLiteral("Frame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(list->rect());
    raise();
    list->installEventFilter(this);
}

bool FrameOverlay::eventFilter(QObject* watched, QEvent* event) {
    auto* list = static_cast<QWidget*>(watched);
    // Resize events keep the overlay matched to the list's size.
    if (event->type() == QEvent::Resize)
        setGeometry(list->rect());
    else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ZOrderChange)
        raise(); // stays above parts added later
    // Returns the base result, so the list itself still handles every event.
    return QWidget::eventFilter(watched, event);
}

void FrameOverlay::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // Ratios within 0.01 of a whole number are taken as whole. 2.0 or 1.004 draw nothing; 1.25
    // draws.
    if (std::abs(ratio - std::round(ratio)) < 0.01)
        return;
    QPainter painter(this);
    // The colour the style draws a frame's outline in.
    QPen pen(palette().color(QPalette::Window).darker(140));
    // A cosmetic pen stays one device pixel wide at any scale.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the line on the outermost pixels instead of half outside the
    // widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
