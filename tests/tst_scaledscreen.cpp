// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "support/FormFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The window on a screen too small for it: the offscreen screen of 800 × 600
// pixels at a scale factor of 2 leaves 400 × 300 for the window.
class TestScaledScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowWholeOnScreenAndEveryControlReachable();
    void designedSizeWhereItFits();
};

void TestScaledScreen::windowWholeOnScreenAndEveryControlReachable() {
    // Fails at once unless main's QT_SCALE_FACTOR of 2 took effect; at scale 1 the offscreen
    // screen is large enough and the checks below would prove nothing.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    FormFixture fx;
    fx.screenArea = {}; // the real screen
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    // 676 is the designed height checked in designedSizeWhereItFits, so an available height below
    // it means the design cannot show whole and the window must scroll instead.
    QVERIFY(area.height() < 676);
    // The whole frame, title bar included, must lie inside the available area; on failure the
    // frame's position and size are printed.
    QVERIFY2(area.contains(w.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 is not whole on the screen")
                            .arg(w.frameGeometry().x())
                            .arg(w.frameGeometry().y())
                            .arg(w.frameGeometry().width())
                            .arg(w.frameGeometry().height())));

    // Each control can be scrolled to, and a click where it shows reaches it.
    QScrollArea* scroll = w.scrollArea();
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    const QList<QWidget*> controls = w.designSurface()->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* c : controls) {
        // Skips hidden widgets, widgets that never take focus, and widgets whose parent is a
        // scroll area, such as its viewport, which belong to the scroll area rather than the form.
        if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus ||
            c->parentWidget()->inherits("QAbstractScrollArea"))
            continue;
        // Zero margins scroll only as far as needed, so a tall control may still be partly cut;
        // the checks below therefore use only the part inside the viewport.
        scroll->ensureWidgetVisible(c, 0, 0);
        const QRect shown(c->mapTo(&w, QPoint(0, 0)), c->size());
        const QRect viewport(scroll->viewport()->mapTo(&w, QPoint(0, 0)), scroll->viewport()->size());
        const QRect visible = shown.intersected(viewport);
        QVERIFY2(!visible.isEmpty(), qPrintable(c->objectName()));
        // childAt finds the topmost widget under the centre of the visible part; a child of the
        // control, such as a combo box's inner editor, also counts as a hit, but any other widget
        // means the control is covered.
        QWidget* hit = w.childAt(visible.center());
        QVERIFY2(hit == c || c->isAncestorOf(hit),
                 qPrintable(c->objectName() + QStringLiteral(" is covered by ") +
                            (hit ? hit->objectName() : "nothing")));
        ++checked;
    }
    // A floor, so that the loop cannot pass by checking almost nothing.
    QVERIFY(checked >= 20);

    // Tab moves the view along to the control it reaches.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // At most 40 Tab presses, so a focus chain that never reaches PushButton2 fails at the
    // comparison below instead of looping for ever.
    for (int i = 0; i < 40 && QApplication::focusWidget() != w.PushButton2; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.PushButton2);
    const QRect button(w.PushButton2->mapTo(scroll->viewport(), QPoint(0, 0)), w.PushButton2->size());
    // The scroll area must have followed the focus, so at least part of the button lies inside the
    // viewport.
    QVERIFY(scroll->viewport()->rect().intersects(button));
}

void TestScaledScreen::designedSizeWhereItFits() {
    FormFixture fx;
    fx.screenArea = [] { return QRect(0, 0, 640, 800); };
    Form1& w = fx.start();
    // With room to spare, the window takes exactly the designed size and the design surface fills
    // it from the origin.
    QCOMPARE(w.size(), QSize(536, 676));
    QCOMPARE(w.designSurface()->geometry(), QRect(0, 0, 536, 676));
    QVERIFY(QRect(0, 0, 640, 800).contains(w.frameGeometry()));

    // 1366 × 768 at 1.25 leaves about 1093 × 590: scrolled, and on the screen.
    fx.screenArea = [] { return QRect(0, 0, 1093, 590); };
    Form1& small = fx.start();
    // Only the window shrinks; the design surface keeps the designed 536 × 676, and the scroll
    // area makes up the difference.
    QVERIFY(small.height() < 590);
    QCOMPARE(small.designSurface()->size(), QSize(536, 676));
    QVERIFY(QRect(0, 0, 1093, 590).contains(small.frameGeometry()));
}

int main(int argc, char* argv[]) {
    // Set before QApplication is built, because Qt reads the scale factor when the application
    // starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaledScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaledscreen.moc"
