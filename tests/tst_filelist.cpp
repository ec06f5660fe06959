// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileListView.h"
#include "support/FormFixture.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {
QStringList rows(const FileListModel& m) {
    return m.rows();
}

// Positions are 1-based, as the tests count rows, so position 1 maps to model row 0; the centre of
// that row's rect is where clicks and drags land.
QPoint rowCentre(FileListView* view, int position) {
    return view->visualRect(view->model()->index(position - 1, 0)).center();
}

// Press and release report the left button as the acting button, while moves report none; the held
// buttons are passed separately, so a move with Qt::LeftButton is a drag and a move with
// Qt::NoButton is a plain hover.
void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// Press on one row, move over the given rows in turn, release.
void dragRow(FileListView* view, int from, const QList<int>& over) {
    QWidget* vp = view->viewport();
    mouse(vp, QEvent::MouseButtonPress, rowCentre(view, from), Qt::LeftButton);
    for (int position : over)
        mouse(vp, QEvent::MouseMove, rowCentre(view, position), Qt::LeftButton);
    // With no rows to pass over, the release lands back on the pressed row, so the press is still
    // paired with a release.
    mouse(vp, QEvent::MouseButtonRelease, rowCentre(view, over.isEmpty() ? from : over.last()), Qt::NoButton);
}
} // namespace

class TestFileList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void duplicatesAndHeading();
    void listContainsIsExact();
    void removalCommands_data();
    void removalCommands();
    void otherKeysRemoveNothing();
    void emptyListAndNoSelection();
    void dragMovesRowUpByExchange();
    void dragOverEqualPathExchangesNothing();
    void dragScrollsAtTheViewportEdge();

private:
    // A fresh fixture per test, created in init and destroyed in cleanup, so no rows or state
    // carry over between tests.
    std::unique_ptr<FormFixture> fx;
    // Points at the form the fixture started; it is only valid while fx lives.
    Form1* w = nullptr;
};

void TestFileList::init() {
    fx = std::make_unique<FormFixture>();
    // The drag icon file is provided before the form starts, and the drag tests expect a bitmap
    // cursor while a row is held.
    fx->provideSideFile(QStringLiteral("drag.ico"));
    w = &fx->start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void TestFileList::cleanup() {
    // The fixture goes first, and with it the form, so w is cleared right after to leave no stale
    // pointer.
    fx.reset();
    w = nullptr;
}

void TestFileList::duplicatesAndHeading() {
    FileListModel& m = *w->fileList();
    m.addRow(QStringLiteral("/d/a.xml"));
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" XML File(s)"));
    m.addRow(QStringLiteral("/d/a.xml"));
    // Adding the same path twice keeps both rows; removing the selected first row then drops only
    // one copy.
    QCOMPARE(m.count(), 2);
    w->ListView1->setCurrentIndex(m.index(0));
    w->ListView1->removeSelectedRow();
    QCOMPARE(rows(m), QStringList{QStringLiteral("/d/a.xml")});
    for (int i = 0; i < 500; ++i)
        m.addRow(QStringLiteral("/d/%1.xml").arg(i));
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral(" XML File(s)"));
    // rowText is 1-based: after 501 rows, position 501 is the last added path, and positions 0 and
    // 502 are out of range and give an empty string.
    QCOMPARE(m.rowText(501), QStringLiteral("/d/499.xml"));
    QCOMPARE(m.rowText(0), QString());
    QCOMPARE(m.rowText(502), QString());
}

void TestFileList::listContainsIsExact() {
    FileListModel& m = *w->fileList();
    m.addRows({QStringLiteral("/d/A.xml"), QStringLiteral("/d/b.xml")});
    // Matching is whole-path and case-sensitive: "/d/A.xml" does not match "/d/a.xml", and a
    // prefix such as "/d/b.xm" does not match.
    QVERIFY(m.ListContains(QStringLiteral("/d/b.xml")));
    QVERIFY(!m.ListContains(QStringLiteral("/d/a.xml")));
    QVERIFY(!m.ListContains(QStringLiteral("/d/b.xm")));
}

void TestFileList::removalCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("left");
    const QStringList all{"/a.xml", "/b.xml", "/c.xml"};
    QTest::newRow("Delete") << "delete" << false << QStringList{"/a.xml", "/c.xml"};
    // In each busy case the list is left untouched, whichever command is used.
    QTest::newRow("Delete while busy") << "delete" << true << all;
    QTest::newRow("double-click") << "double-click" << false << QStringList{"/a.xml", "/c.xml"};
    QTest::newRow("double-click while busy") << "double-click" << true << all;
    QTest::newRow("Clear List") << "clear" << false << QStringList{};
    QTest::newRow("Clear List while busy") << "clear" << true << all;
}

void TestFileList::removalCommands() {
    QFETCH(QString, command);
    QFETCH(bool, busy);
    QFETCH(QStringList, left);
    FileListModel& m = *w->fileList();
    m.addRows({"/a.xml", "/b.xml", "/c.xml"});
    FileListView* view = w->ListView1;
    // Clicking position 2 selects model row 1, "/b.xml", which the delete and double-click cases
    // then remove.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(view, 2));
    QCOMPARE(view->currentIndex().row(), 1);
    if (busy)
        w->setPointerState(PointerState::Busy);
    if (command == QLatin1String("delete"))
        QTest::keyClick(view, Qt::Key_Delete);
    else if (command == QLatin1String("double-click"))
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(view, 2));
    else
        QTest::mouseClick(w->PushButton9, Qt::LeftButton);
    QCOMPARE(rows(m), left);
    // No command, busy or not, may raise a message dialog.
    QVERIFY(fx->dialogs.messages.isEmpty());
}

void TestFileList::otherKeysRemoveNothing() {
    FileListModel& m = *w->fileList();
    m.addRows({"/a.xml", "/b.xml"});
    w->ListView1->setCurrentIndex(m.index(0));
    // Backspace removes nothing; the Down key still moves the current row from 0 to 1.
    QTest::keyClick(w->ListView1, Qt::Key_Backspace);
    QTest::keyClick(w->ListView1, Qt::Key_Down);
    QCOMPARE(m.count(), 2);
    QCOMPARE(w->ListView1->currentIndex().row(), 1); // ordinary key handling still works
}

void TestFileList::emptyListAndNoSelection() {
    // Delete on an empty list, and Delete with no current row, remove nothing.
    QTest::keyClick(w->ListView1, Qt::Key_Delete);
    QCOMPARE(w->fileList()->count(), 0);
    w->fileList()->addRow(QStringLiteral("/a.xml"));
    w->ListView1->setCurrentIndex(QModelIndex());
    QTest::keyClick(w->ListView1, Qt::Key_Delete);
    QCOMPARE(w->fileList()->count(), 1);
}

void TestFileList::dragMovesRowUpByExchange() {
    FileListModel& m = *w->fileList();
    m.addRows({"/1.xml", "/2.xml", "/3.xml", "/4.xml", "/5.xml"});
    FileListView* view = w->ListView1;
    // Each row passed over trades places with the dragged row: over 2 gives 1,3,2,4,5, then over 1
    // gives 3,1,2,4,5.
    dragRow(view, 3, {2, 1});
    QCOMPARE(rows(m), (QStringList{"/3.xml", "/1.xml", "/2.xml", "/4.xml", "/5.xml"}));
    QCOMPARE(view->currentIndex().row(), 0);
    // The release ends the drag, so it is no longer armed and the cursor is back to the arrow.
    QVERIFY(!view->dragArmed());
    QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    // A plain move afterwards, without a press, moves nothing.
    mouse(view->viewport(), QEvent::MouseMove, rowCentre(view, 4), Qt::NoButton);
    // Position 1 still holds "/3.xml", so the hover moved nothing.
    QCOMPARE(m.rowText(1), QStringLiteral("/3.xml"));
}

void TestFileList::dragOverEqualPathExchangesNothing() {
    FileListModel& m = *w->fileList();
    m.addRows({"/x.xml", "/a.xml", "/a.xml"});
    FileListView* view = w->ListView1;
    QWidget* vp = view->viewport();
    mouse(vp, QEvent::MouseButtonPress, rowCentre(view, 3), Qt::LeftButton);
    QCOMPARE(vp->cursor().shape(), Qt::BitmapCursor); // the drag icon while dragging
    mouse(vp, QEvent::MouseMove, rowCentre(view, 2), Qt::LeftButton);
    // Passing over a row with the same path as the dragged row swaps nothing, and the dragged
    // position stays at 3.
    QCOMPARE(rows(m), (QStringList{"/x.xml", "/a.xml", "/a.xml"}));
    QCOMPARE(view->draggedPosition(), 3);
    // The dragged row stayed where it was, so the next different row trades places with it.
    mouse(vp, QEvent::MouseMove, rowCentre(view, 1), Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, rowCentre(view, 1), Qt::NoButton);
    QCOMPARE(rows(m), (QStringList{"/a.xml", "/a.xml", "/x.xml"}));
}

void TestFileList::dragScrollsAtTheViewportEdge() {
    FileListModel& m = *w->fileList();
    for (int i = 1; i <= 40; ++i)
        m.addRow(QStringLiteral("/%1.xml").arg(i));
    FileListView* view = w->ListView1;
    QScrollBar* bar = view->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    // Find the last fully visible row, drag the one above it down onto it: the list shows the next row.
    int last = 1;
    // m.index takes a 0-based row, so the loop stops at the first row not fully visible, which is
    // 1-based position last, the last fully visible row.
    while (view->visualRect(m.index(last, 0)).bottom() < view->viewport()->height())
        ++last;
    dragRow(view, last - 1, {last});
    // Moving onto the last fully visible row makes the list scroll down.
    QVERIFY(bar->value() > 0);
    const int scrolled = bar->value();
    // Dragging from the middle scrolls nothing.
    dragRow(view, last - 3, {last - 2});
    // Rows in the middle are away from the edge, so the scroll value is unchanged.
    QCOMPARE(bar->value(), scrolled);
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
