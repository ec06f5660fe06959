#pragma once

#include "platform/NativePath.h"

#include <QProgressBar>

// A progress bar that shows a caption of its own beside its value, taken
// literally (a "%" in a file name is not a placeholder).
class CaptionProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    // A name's bytes that are not UTF-8 show as U+FFFD.
    QString text() const override { return NativePath::displayText(caption_); }

private:
    QString caption_;
};
