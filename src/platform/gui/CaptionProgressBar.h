#pragma once

#include <QProgressBar>

// A progress bar that shows a caption of its own beside its value, taken
// literally (a "%" in a file name is not a placeholder).
class CaptionProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    QString text() const override { return caption_; }

private:
    QString caption_;
};
