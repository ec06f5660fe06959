// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowLook.h"

#include <functional>
#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <utility>

namespace {
void paintWhite(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    w->setBackgroundRole(QPalette::Window);
    w->setAutoFillBackground(true);
}

// The default style draws a group box's frame as a picture with a faint grey
// fill, so the box never showed its own white. This style draws the same
// frame without the fill, keeping the outline.
class UnfilledGroupBoxStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_FrameGroupBox || option->rect.isEmpty()) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage frame((QSizeF(option->rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        {
            QPainter framePainter(&frame);
            framePainter.translate(-option->rect.topLeft());
            QProxyStyle::drawPrimitive(element, option, &framePainter, widget);
        }
        // The fill is all but transparent; the outline is not.
        for (int y = 0; y < frame.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                if (qAlpha(line[x]) < 16)
                    line[x] = 0;
            }
        }
        painter->drawImage(option->rect.topLeft(), frame);
    }
};

// Tells of a new application palette, which the application itself hears of:
// widgets with a palette of their own, as the window's are, are not told.
class PaletteWatch : public QObject {
public:
    explicit PaletteWatch(std::function<void()> changed) : changed_(std::move(changed)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
            changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};
} // namespace

WindowLook::WindowLook(QList<QWidget*> designedWhite)
    : designedWhite_(std::move(designedWhite)),
      // The desktop may switch between light and dark while the window is open.
      paletteWatch_(std::make_unique<PaletteWatch>([this] { apply(); })) {}

WindowLook::~WindowLook() = default;

void WindowLook::setSkinned() {
    skinned_ = true;
    apply();
}

void WindowLook::apply() {
    const QPalette system = QApplication::palette();
    if (skinned_) {
        for (QWidget* w : designedWhite_) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, system.color(QPalette::Button));
            w->setPalette(p);
        }
        return;
    }
    const bool dark =
        system.color(QPalette::Window).lightness() < system.color(QPalette::WindowText).lightness();
    QWidget* window = designedWhite_.front();
    for (QWidget* w : designedWhite_) {
        if (dark) {
            w->setPalette(QPalette());
            w->setAutoFillBackground(w != window);
        } else {
            paintWhite(w);
        }
    }
}

void WindowLook::showOwnBackground(const QList<QGroupBox*>& boxes, QObject* owner) {
    auto* style = new UnfilledGroupBoxStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(owner);
    for (QGroupBox* box : boxes)
        box->setStyle(style);
}
