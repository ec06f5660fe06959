// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/gui/FileListView.h"
#include "support/FormFixture.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

// The window at a scale factor of 1.25, where a widget's edges fall between
// device pixels.
class TestFractionalScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsKeepEveryBorder_data();
    void listsKeepEveryBorder();
};

void TestFractionalScale::listsKeepEveryBorder_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("file list") << "ListView1";
    QTest::newRow("results list") << "ListView2";
}

// Each of the list's four edges shows a line as dark as its left one, in
// the grab of the whole window.
void TestFractionalScale::listsKeepEveryBorder() {
    QFETCH(QString, list);
    QCOMPARE(qApp->devicePixelRatio(), 1.25);
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* view = w.findChild<QWidget*>(list);
    QVERIFY(view);
    QWidget* surface = w.designSurface();
    const QImage image = surface->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    QCOMPARE(ratio, 1.25);
    const QRect inSurface(view->mapTo(surface, QPoint(0, 0)), view->size());
    // The darkest pixel within two device pixels of an edge, across the middle of that edge.
    auto darkest = [&](bool vertical, qreal at) {
        int best = 255;
        const int from = int(std::floor(at * ratio)) - 2;
        for (int d = from; d <= from + 4; ++d) {
            for (int k = 0; k < 5; ++k) {
                const QPoint p = vertical ? QPoint(d, int((inSurface.center().y() + k * 4) * ratio))
                                          : QPoint(int((inSurface.center().x() + k * 4) * ratio), d);
                if (image.rect().contains(p))
                    best = std::min(best, qGray(image.pixel(p)));
            }
        }
        return best;
    };
    const int left = darkest(true, inSurface.left());
    const int right = darkest(true, inSurface.left() + inSurface.width());
    const int top = darkest(false, inSurface.top());
    const int bottom = darkest(false, inSurface.top() + inSurface.height());
    QVERIFY2(left < 230, qPrintable(QString::number(left)));
    for (const int edge : {right, top, bottom})
        QVERIFY2(edge <= left + 20, qPrintable(QStringLiteral("left %1, right %2, top %3, bottom %4")
                                                   .arg(left)
                                                   .arg(right)
                                                   .arg(top)
                                                   .arg(bottom)));
}

int main(int argc, char* argv[]) {
    qputenv("QT_SCALE_FACTOR", "1.25");
    QApplication app(argc, argv);
    TestFractionalScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fractionalscale.moc"
