// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/CaptionProgressBar.h"

CaptionProgressBar::CaptionProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    paintTimer_.setSingleShot(true);
    // A deferred paint restarts sincePaint_, so the next paintSoon() measures its interval from
    // this paint.
    connect(&paintTimer_, &QTimer::timeout, this, [this] {
        sincePaint_.start();
        showCaption();
    });
}

void CaptionProgressBar::showCaption() {
    update();
    // Screen readers hear the caption as the bar's description, as often as it is painted.
    const QString shown = text();
    if (accessibleDescription() != shown)
        setAccessibleDescription(shown);
}

void CaptionProgressBar::setCaption(const QString& caption) {
    if (caption_ == caption)
        return;
    caption_ = caption;
    showCaption();
}

void CaptionProgressBar::showProgress(const QString& caption, int value) {
    const int before = this->value();
    // setValue() would repaint at once: the change waits for paintSoon().
    const bool quiet = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setValue(value);
    // Restores the attribute's earlier state rather than clearing it, so a caller that had updates
    // off keeps them off.
    setAttribute(Qt::WA_UpdatesDisabled, quiet);
    // Compares the value after setValue(), which clamps to 0..100. For example, 150 sent while the
    // bar already shows 100 leaves it at 100 and paints nothing new.
    if (caption == caption_ && this->value() == before)
        return;
    caption_ = caption;
    paintSoon();
}

void CaptionProgressBar::paintSoon() {
    if (paintTimer_.isActive())
        return;
    // A bar that has never painted counts as a full interval old, so its first change paints at
    // once.
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : paintIntervalMs;
    if (since >= paintIntervalMs) {
        sincePaint_.start();
        showCaption();
    } else {
        // For example, a paint 15 ms ago sets the timer to 25 ms. Changes that arrive meanwhile
        // only update caption_ and the value, because of the isActive() check above.
        paintTimer_.start(static_cast<int>(paintIntervalMs - since));
    }
}
