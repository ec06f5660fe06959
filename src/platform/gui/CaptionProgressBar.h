// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/NativePath.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

// A progress bar that shows a caption of its own beside its value, taken
// literally (a "%" in a file name is not a placeholder).
class CaptionProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    // Takes caption and value at once (caption() and value() say them), but
    // paints them at most once every paintIntervalMs: a search announces files
    // faster than a screen shows them, and each paint of the bar costs the
    // window's thread (the style's stripes are drawn as large fills, which Qt
    // hands to other threads and waits for).
    void showProgress(const QString& caption, int value);
    static constexpr int paintIntervalMs = 40;
    // A name's bytes that are not UTF-8 show as U+FFFD.
    QString text() const override { return NativePath::displayText(caption_); }

private:
    void paintSoon();
    void showCaption();

    QString caption_;
    QElapsedTimer sincePaint_;
    QTimer paintTimer_;
};
