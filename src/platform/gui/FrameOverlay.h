// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QAbstractScrollArea;

// Draws a list's frame once more, above its own parts, at a fractional scale
// (1.25, 1.75): there the list's inner parts, rounded to whole pixels, cover
// the frame's right and top lines. Nothing is drawn at whole scales.
class FrameOverlay : public QWidget {
    Q_OBJECT
public:
    explicit FrameOverlay(QAbstractScrollArea* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
