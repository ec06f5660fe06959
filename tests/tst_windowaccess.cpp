// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileListView.h"
#include "platform/AppInfo.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/CaptionProgressBar.h"
#include "results/ResultsModel.h"
#include "support/FormFixture.h"

#include <cmath>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {
// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const QColor& c) {
    // Converts one 0–255 sRGB channel to linear light. Small values are scaled linearly and larger
    // ones follow the power curve. For example, 255 gives s = 1.0 and ((1.0 + 0.055) / 1.055)^2.4
    // = 1.0, while 0 gives 0.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // Weights the three linear channels, green heaviest, so white comes to 1.0 and black to 0.0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The result is at least 1.0 and does not depend on argument order, because the brighter luminance
// always goes on top. White on black gives (1.0 + 0.05) / (0.0 + 0.05) = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Within the rectangle a text is drawn in: what is drawn behind it (its most
// common colour) against the pixel of the text that stands out most from it.
double textContrast(const QImage& image, const QRect& rect) {
    // Counts how often each distinct pixel value occurs in the rectangle. The most frequent value
    // is taken as the background and every other value as a candidate text colour.
    QHash<QRgb, int> counts;
    // Clipping to the image keeps pixel() inside the grab when a text rectangle reaches past the
    // surface. If nothing overlaps, the loops run zero times and the result is 1.0.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Ties in count go to whichever colour the hash yields first, since only a strictly greater
    // count replaces the choice.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Starting at 1.0, the lowest possible ratio, means a rectangle of one colour scores 1.0 and
    // fails any threshold above it.
    double best = 1.0;
    // The background is compared against every colour present, anti-aliased edge pixels included.
    // The score is that of the single strongest pixel, not an average.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

// A dark scheme for the palette tests. One grey serves Window, Button and ToolTipBase, and one
// light grey serves all the text roles, so captions on buttons, frames and tooltips share a
// background.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor text(0xee, 0xee, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// Returns the file's full path inside the temporary directory. A failed open or a short write
// stops the run with qFatal, rather than letting a test go on against a missing or partial file.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Keys go to whichever widget holds focus, so a test sees where Tab actually moved focus instead
// of aiming keys at a chosen widget.
QWidget* focused() {
    return QApplication::focusWidget();
}

// Sends one press and release to the focused widget. The cast lets callers pass values such as
// Qt::Key_Return as plain ints.
void press(int key) {
    QTest::keyClick(focused(), static_cast<Qt::Key>(key));
}
} // namespace

// The window for a keyboard user, under both palettes, and for a screen reader.
class TestWindowAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyboardFromTypingToRows();
    // QtTest runs each _data slot before the test of the same name, and every row added there runs
    // that test once with the fetched values.
    void tabLeavesTheLists_data();
    void tabLeavesTheLists();
    void everyButtonHasItsOwnAccessKey();
    void accessKeysPressTheirButtons();
    void ticksFromTheKeyboard();
    void workingTheFindSetBoxSelectsMultiple_data();
    void workingTheFindSetBoxSelectsMultiple();
    void textsReadableUnderBothPalettes_data();
    void textsReadableUnderBothPalettes();
    void paletteChangeWhileOpen();
    void tickBoxesStandOut_data();
    void tickBoxesStandOut();
    void rowsAndProgressForScreenReaders();
    void everyControlNamedForScreenReaders();
    void windowHasNoMaximiseButton();
};

// Typing, Enter, Tab through the search options and Space: rows each time.
void TestWindowAccess::keyboardFromTypingToRows() {
    // The directory lives until the test returns, so the file stays readable for both searches.
    QTemporaryDir dir;
    // One file holding both words lets each search match exactly one element text: "the forge",
    // then "an anvil".
    const QString xml = writeFile(dir, QStringLiteral("a.xml"), "<r><a>the forge</a><b>an anvil</b></r>");
    FormFixture fx;
    Form1& w = fx.start();
    // Gives the find-set box an entry, so the Tab loop below has something it could select on the
    // way past. The loop checks at each step that Option3 stays checked.
    w.Combo1->addItem(QStringLiteral("never searched"));
    w.fileList()->addRow(xml);
    w.show();
    w.activateWindow();
    // Key events reach only an active window's focus widget, so the test waits for activation
    // before checking that the search text starts with focus.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(focused(), w.Text1);

    QTest::keyClicks(focused(), QStringLiteral("forge"));
    press(Qt::Key_Return);
    // QTRY_COMPARE keeps the event loop running while it polls, since the search's "Done." message
    // may come after the key press returns.
    QTRY_COMPARE(fx.dialogs.messageTexts(), QStringList{QStringLiteral("Done.")});
    QCOMPARE(w.results()->count(), 1);
    QCOMPARE(w.results()->value(0), QStringLiteral("the forge"));

    // Tabbing on to the button passes the find-set box without choosing it.
    QTest::keySequence(focused(), QKeySequence::SelectAll);
    // Select-all first makes the typed word replace "forge" instead of being appended to it.
    QTest::keyClicks(focused(), QStringLiteral("anvil"));
    bool passedFindSets = false;
    // The cap of 12 steps ends the loop if focus never reaches the start button, so the failure
    // appears at the comparisons below rather than as a hang.
    for (int i = 0; i < 12 && focused() != w.PushButton7; ++i) {
        press(Qt::Key_Tab);
        // Records whether focus stopped on the find-set box at any step.
        passedFindSets = passedFindSets || focused() == w.Combo1;
        QVERIFY(w.Option3->isChecked());
    }
    QVERIFY(passedFindSets);
    QCOMPARE(focused(), w.PushButton7);
    // The stored Option4 setting is still "False" before the second search starts.
    QCOMPARE(fx.storedValue(QStringLiteral("Option4")), QStringLiteral("False"));
    // Space presses the focused start button and runs the second search. A second recorded message
    // marks that search as finished.
    press(Qt::Key_Space);
    QTRY_COMPARE(fx.dialogs.messages.size(), 2);
    QCOMPARE(w.results()->count(), 1);
    QCOMPARE(w.results()->value(0), QStringLiteral("an anvil"));

    // Back again with Shift+Tab: still "Search for this:".
    for (int i = 0; i < 12 && focused() != w.Text1; ++i)
        QTest::keyClick(focused(), Qt::Key_Backtab);
    // Backtab is sent here without the Shift modifier. Focus must still return to the search text
    // within 12 steps, with the plain-search option unchanged.
    QCOMPARE(focused(), w.Text1);
    QVERIFY(w.Option3->isChecked());

    // F1 is checked without waiting, so its message must be recorded during the key press itself.
    // The message must end with the contact page from AppInfo.
    press(Qt::Key_F1);
    QCOMPARE(fx.dialogs.messages.size(), 3);
    QVERIFY(fx.dialogs.messages.last().text.endsWith(AppInfo::contactPage()));
}

// Each row names a list and the column whose cell is made current. For the results list, both the
// first column and column 2 are checked.
void TestWindowAccess::tabLeavesTheLists_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("column");
    QTest::newRow("results, File column") << "results" << 0;
    QTest::newRow("results, Value column") << "results" << 2;
    QTest::newRow("file list") << "files" << 0;
}

// With rows in a list, Tab and Shift+Tab go on to the controls beside it;
// they never move from cell to cell or wrap round inside the list.
void TestWindowAccess::tabLeavesTheLists() {
    QFETCH(QString, list);
    QFETCH(int, column);
    FormFixture fx;
    Form1& w = fx.start();
    for (int i = 0; i < 3; ++i) {
        // Three rows in each list make row 2 the last row, where a table's own Tab handling would
        // wrap to the first.
        w.results()->appendRow(QStringLiteral("/x/%1.xml").arg(i), QStringLiteral("t"), QStringLiteral("v"));
        w.fileList()->addRow(QStringLiteral("/x/%1.xml").arg(i));
    }
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const bool results = list == QLatin1String("results");
    // The static_casts give both arms of each conditional a common type. after and before are the
    // widgets that Tab and Shift+Tab must reach from the chosen list.
    QAbstractItemView* view = results ? static_cast<QAbstractItemView*>(w.ListView2) : w.ListView1;
    QWidget* after = results ? static_cast<QWidget*>(w.PushButton3) : w.PushButton1;
    QWidget* before = results ? static_cast<QWidget*>(w.Option1) : w.PushButton5;

    // From the last row too, where a table would wrap to the first.
    for (const int row : {0, 2}) {
        // Focus is restored before each key because the previous Tab or Shift+Tab moved it out of
        // the list. The current cell is where a table's own cell-to-cell Tab would start from.
        view->setFocus(Qt::TabFocusReason);
        view->setCurrentIndex(view->model()->index(row, column));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), after);
        view->setFocus(Qt::TabFocusReason);
        view->setCurrentIndex(view->model()->index(row, column));
        // Shift+Tab is sent as Backtab with Shift held, as a keyboard reports it. On failure the
        // message names the widget that got focus instead.
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(focused() == before, qPrintable(focused()->objectName()));
    }
    // The arrows still move inside.
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(view->model()->index(0, column));
    // Down from row 0 must land on row 1 with focus still in the view, so arrow navigation inside
    // the list is kept while Tab leaves it.
    press(Qt::Key_Down);
    QCOMPARE(focused(), view);
    QCOMPARE(view->currentIndex().row(), 1);
}

// Alt and a letter (or "+", "-" for the small find-set buttons) for each
// button, none used twice, the option buttons' keys included; the letter is
// one of the caption's, which keeps its plain text.
void TestWindowAccess::everyButtonHasItsOwnAccessKey() {
    FormFixture fx;
    Form1& w = fx.start();
    // Maps each shortcut already seen to the button that owns it, so a clash can name both
    // buttons.
    QHash<QKeySequence, QString> taken;
    QList<QAbstractButton*> buttons;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        buttons.append(b);
    // Sixteen push buttons are expected, so adding or removing a push button fails here before the
    // per-button checks.
    QCOMPARE(buttons.size(), 16);
    // Three of the four option buttons are added to the check list; Option3 is not among them.
    for (QRadioButton* o : {w.Option1, w.Option2, w.Option4})
        buttons.append(o);
    for (QAbstractButton* b : buttons) {
        const QKeySequence key = b->shortcut();
        QVERIFY2(!key.isEmpty(), qPrintable(b->objectName() + QStringLiteral(" has no access key")));
        // key[0] is the sequence's first chord, and its modifiers must be exactly Alt. Ctrl+Alt or
        // a bare key fails.
        QCOMPARE(key[0].keyboardModifiers(), Qt::AltModifier);
        QVERIFY2(!taken.contains(key), qPrintable(QStringLiteral("%1 and %2 share %3")
                                                      .arg(b->objectName(), taken.value(key),
                                                           key.toString(QKeySequence::NativeText))));
        taken.insert(key, b->objectName());
        // Captions carry no '&' marker, so the access key comes from the shortcut and the text
        // shows exactly as written.
        QVERIFY(!b->text().contains(QLatin1Char('&')));
        // For "+" or "-" the key is not a letter, so the caption check is skipped. For Alt+S, 'S'
        // must appear in the caption in either case, as it does in "Start Searching".
        const QChar letter = QChar(key[0].key());
        if (letter.isLetter())
            QVERIFY2(b->text().contains(letter, Qt::CaseInsensitive), qPrintable(b->text()));
    }
    QCOMPARE(w.PushButton7->text(), QStringLiteral("Start Searching"));
}

// The keys work from anywhere in the window, the lists included.
void TestWindowAccess::accessKeysPressTheirButtons() {
    QTemporaryDir dir;
    const QString xml = writeFile(dir, QStringLiteral("a.xml"), "<r><a>the forge</a></r>");
    FormFixture fx;
    Form1& w = fx.start();
    w.fileList()->addRow(xml);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The search text holds focus after activation, so "forge" is typed into it.
    QTest::keyClicks(focused(), QStringLiteral("forge"));
    // Alt+S starts the search from the search text.
    QTest::keyClick(focused(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(fx.dialogs.messageTexts().value(0), QStringLiteral("Done."));
    QCOMPARE(w.results()->count(), 1);
    // The button's caption changed twice on the way and kept its key: a second search.
    QCOMPARE(w.PushButton7->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    QTest::keyClick(focused(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(fx.dialogs.messageTexts().size(), 2);
    QCOMPARE(fx.dialogs.messageTexts().value(1), QStringLiteral("Done."));
    // Alt+O opens the selected row's file, from inside the results list.
    w.ListView2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_O, Qt::AltModifier);
    // The fixture's shell records each path it is asked to open. Exactly the written file must be
    // there.
    QTRY_COMPARE(fx.shell.openedPaths, QStringList{xml});
    // Alt+M and Alt+G choose the case options.
    QTest::keyClick(focused(), Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(w.Option1->isChecked());
    QTest::keyClick(focused(), Qt::Key_G, Qt::AltModifier);
    QTRY_VERIFY(w.Option2->isChecked());
    // Alt+I clears the results, Alt+L the file list.
    QTest::keyClick(focused(), Qt::Key_I, Qt::AltModifier);
    QTRY_COMPARE(w.results()->count(), 0);
    QTest::keyClick(focused(), Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(w.fileList()->count(), 0);
}

// Space ticks and unticks the current row from any of its cells; Ctrl+A
// ticks every row and Ctrl+Shift+A none, as the list's context menu does.
void TestWindowAccess::ticksFromTheKeyboard() {
    FormFixture fx;
    Form1& w = fx.start();
    for (int i = 0; i < 4; ++i)
        w.results()->appendRow(QStringLiteral("/x/%1.xml").arg(i), QStringLiteral("t"), QStringLiteral("v"));
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ListView2->setFocus(Qt::TabFocusReason);
    // Space is tried with each of row 1's three cells current. Each pair of presses must tick and
    // then untick the row, so every column starts from an unticked row.
    for (int column = 0; column < 3; ++column) {
        w.ListView2->setCurrentIndex(w.results()->index(1, column));
        press(Qt::Key_Space);
        QVERIFY2(w.results()->ticked(1), qPrintable(QString::number(column)));
        press(Qt::Key_Space);
        QVERIFY(!w.results()->ticked(1));
    }
    // No row is ticked after the loop, which gives Ctrl+A a known starting point.
    QCOMPARE(w.results()->tickedCount(), 0);
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.results()->tickedCount(), 4);
    // The tick reaches the view as Qt::Checked under CheckStateRole in column 0, checked here for
    // the last row.
    QCOMPARE(w.ListView2->model()->index(3, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(w.results()->tickedCount(), 0);

    // The same from the context menu's entries.
    QStringList entries;
    for (QAction* a : w.ListView2->actions())
        entries.append(a->text().remove(QLatin1Char('&')));
    // With ActionsContextMenu, the view's own actions form its context menu, so triggering them
    // below does what choosing the menu entries does.
    QCOMPARE(w.ListView2->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(entries, (QStringList{QStringLiteral("Tick All Rows"), QStringLiteral("Untick All Rows")}));
    // Triggering by position relies on the entry order compared just above.
    w.ListView2->actions().at(0)->trigger();
    QCOMPARE(w.results()->tickedCount(), 4);
    w.ListView2->actions().at(1)->trigger();
    QCOMPARE(w.results()->tickedCount(), 0);
}

// Each row is one way of working the combo box. "focus" only gives it focus and must leave the
// options as they were.
void TestWindowAccess::workingTheFindSetBoxSelectsMultiple_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << "click";
    QTest::newRow("arrow key") << "down";
    QTest::newRow("typing") << "type";
    QTest::newRow("opening its list by keyboard") << "alt+down";
    QTest::newRow("focus only") << "focus";
}

void TestWindowAccess::workingTheFindSetBoxSelectsMultiple() {
    QFETCH(QString, how);
    FormFixture fx;
    Form1& w = fx.start();
    w.Combo1->addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.Combo1->setFocus(Qt::TabFocusReason);
    if (how == QLatin1String("click"))
        QTest::mouseClick(w.Combo1, Qt::LeftButton);
    else if (how == QLatin1String("down"))
        QTest::keyClick(w.Combo1, Qt::Key_Down);
    else if (how == QLatin1String("type"))
        QTest::keyClick(w.Combo1, Qt::Key_B);
    else if (how == QLatin1String("alt+down"))
        QTest::keyClick(w.Combo1, Qt::Key_Down, Qt::AltModifier);
    // Closes any popup that the click or Alt+Down opened before the option buttons are read.
    w.Combo1->hidePopup();
    // Every way except plain focus counts as working the box, which must check Option4 and uncheck
    // Option3. With focus only, Option3 stays checked.
    const bool worked = how != QLatin1String("focus");
    QCOMPARE(w.Option4->isChecked(), worked);
    QCOMPARE(w.Option3->isChecked(), !worked);
}

void TestWindowAccess::textsReadableUnderBothPalettes_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Every caption of the window against what is drawn behind it: at least 4.5:1.
// Under a light palette the window keeps its designed white.
void TestWindowAccess::textsReadableUnderBothPalettes() {
    QFETCH(bool, dark);
    // The application palette is global, so it is saved here and restored at the end.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    {
        FormFixture fx;
        Form1& w = fx.start();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget* surface = w.designSurface();
        // One grab of the design surface supplies the pixels every caption is measured in. Each
        // text rectangle is mapped into the surface's coordinates below.
        const QImage image = surface->grab().toImage();

        struct Text {
            QWidget* widget;
            QString text;
            QRect rect; // in the widget
        };
        QList<Text> texts;
        for (QRadioButton* o : {w.Option1, w.Option2, w.Option3, w.Option4}) {
            // A radio button's text starts after its indicator and the label spacing. The measured
            // rectangle begins at that indent, which leaves the round indicator out.
            const int indent = o->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, o) +
                               o->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, o);
            texts.append({o, o->text(), QRect(indent, 0, o->width() - indent, o->height())});
        }
        for (QGroupBox* box : {w.Frame1, w.Frame2}) {
            const QFontMetrics fm(box->font());
            // A group box title is measured from the box's top-left corner, with 12 pixels added
            // to the text width.
            texts.append(
                {box, box->title(), QRect(0, 0, fm.horizontalAdvance(box->title()) + 12, fm.height())});
        }
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            const QFontMetrics fm(b->font());
            // Push-button text is taken as centred in the button. For example, 80×16 text in a
            // 120×30 button gives the rectangle (20, 7, 80, 16).
            const QSize size(fm.horizontalAdvance(b->text()), fm.height());
            texts.append(
                {b, b->text(), QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, b->rect())});
        }
        {
            const QFontMetrics fm(w.ProgressBar1->font());
            // The progress bar's own caption is measured like a button's, centred over the bar.
            const QString caption = w.ProgressBar1->caption();
            const QSize size(fm.horizontalAdvance(caption), fm.height());
            texts.append(
                {w.ProgressBar1, caption,
                 QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, w.ProgressBar1->rect())});
        }
        // Only the first column's heading is measured in each header, from x = 0, with 8 pixels
        // added to its width.
        for (QHeaderView* header : {w.ListView1->header(), w.ListView2->horizontalHeader()}) {
            const QString heading = header->model()->headerData(0, Qt::Horizontal).toString();
            texts.append(
                {header, heading,
                 QRect(0, 0, QFontMetrics(header->font()).horizontalAdvance(heading) + 8, header->height())});
        }
        // 4 option buttons, 2 frames, 16 push buttons, the progress bar and 2 headers make 25
        // texts.
        QCOMPARE(texts.size(), 4 + 2 + 16 + 1 + 2);
        for (const Text& t : texts) {
            // mapTo moves the top-left corner from widget to surface coordinates. The size carries
            // over unchanged.
            const QRect inSurface(t.widget->mapTo(surface, t.rect.topLeft()), t.rect.size());
            const double ratio = textContrast(image, inSurface);
            // Each caption needs a ratio of 4.5 or more. The failure message gives the text and
            // its measured ratio.
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QStringLiteral("\"%1\" has a contrast of %2:1").arg(t.text).arg(ratio)));
        }

        // The designed white stays under a light palette; a dark one keeps its own colour.
        const QColor free = image.pixelColor(surface->width() - 2, surface->height() - 2);
        const QColor freeInBox =
            image.pixelColor(w.Frame2->mapTo(surface, QPoint(w.Frame2->width() - 20, 25)));
        // Under the dark palette both points show its Window grey. Under the light palette both
        // stay white.
        if (dark) {
            QCOMPARE(free, darkPalette().color(QPalette::Window));
            QCOMPARE(freeInBox, darkPalette().color(QPalette::Window));
        } else {
            QCOMPARE(free, QColor(Qt::white));
            QCOMPARE(freeInBox, QColor(Qt::white));
        }
    }
    QApplication::setPalette(before);
}

void TestWindowAccess::tickBoxesStandOut_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Each row's tick box, ticked or not, selected or not, against its row: at
// least 3:1, measured from a grab of the list as the captions are.
void TestWindowAccess::tickBoxesStandOut() {
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    {
        FormFixture fx;
        Form1& w = fx.start();
        for (int i = 0; i < 4; ++i)
            w.results()->appendRow(QStringLiteral("/x/%1.xml").arg(i), QStringLiteral("t"),
                                   QStringLiteral("v"));
        // Row 2 is ticked, and row 0 starts selected, as checked below. Rows 0 to 2 together cover
        // ticked and unticked boxes, selected and not.
        w.results()->setTicked(2, true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableView* view = w.ListView2;
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), 0);
        const QImage image = view->viewport()->grab().toImage();
        // A grab is in device pixels, so each logical coordinate is multiplied by this ratio. At
        // 2.0, for example, a 20-pixel-high row covers 40 image rows.
        const qreal ratio = image.devicePixelRatio();
        for (const int row : {0, 1, 2}) {
            const QModelIndex index = w.results()->index(row, 0);
            // Builds a style option for the column-0 cell with its rectangle, a check indicator,
            // its state and its text. subElementRect then returns where the style places that
            // cell's tick box.
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.rect = view->visualRect(index);
            option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            option.checkState = w.results()->ticked(row) ? Qt::Checked : Qt::Unchecked;
            option.text = index.data().toString();
            const QRect box =
                view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
            QVERIFY(!box.isEmpty());
            // The row's own colour is what most of the cell shows; the box's
            // edge must stand out from it.
            const QRect cell = option.rect;
            QHash<QRgb, int> counts;
            // The upper bound uses bottom() + 1 because QRect::bottom() is the last row inside the
            // rectangle, not one past it. The same holds for right().
            for (int y = int(cell.top() * ratio); y < int((cell.bottom() + 1) * ratio); ++y)
                for (int x = int(cell.left() * ratio); x < int((cell.right() + 1) * ratio); ++x)
                    ++counts[image.pixel(x, y)];
            // As in textContrast, the most frequent colour in the cell is taken as the row's
            // colour.
            QRgb rowColour = 0;
            int most = -1;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (it.value() > most) {
                    most = it.value();
                    rowColour = it.key();
                }
            }
            double best = 1.0;
            // The box is scaled to device pixels and grown by one pixel on each side, so a border
            // drawn on or just outside its edge is included.
            const QRect around = QRect(box.topLeft() * ratio, box.size() * ratio).adjusted(-1, -1, 1, 1);
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x = around.left(); x <= around.right(); ++x)
                    best = std::max(best, contrast(QColor(rowColour), image.pixelColor(x, y)));
            // The box must reach 3:1 against its row. The message names the row, the ratio and the
            // row colour.
            QVERIFY2(best >= 3.0,
                     qPrintable(QStringLiteral("row %1: the tick box has a contrast of %2:1 on %3")
                                    .arg(row)
                                    .arg(best)
                                    .arg(QColor(rowColour).name())));
        }
    }
    QApplication::setPalette(before);
}

// A screen reader learns that a row can be ticked and whether it is, and
// hears what the progress bar says.
void TestWindowAccess::rowsAndProgressForScreenReaders() {
    FormFixture fx;
    Form1& w = fx.start();
    w.results()->appendRow(QStringLiteral("/x/a.xml"), QStringLiteral("t"), QStringLiteral("v"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The view must expose a table interface, through which cells are reached by row and column.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.ListView2);
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    // The first-column cell must be checkable and start unticked.
    QVERIFY(cell->state().checkable);
    QVERIFY(!cell->state().checked);
    w.results()->setTicked(0, true);
    // Queried again after setTicked, the same cell must report checked.
    QVERIFY(table->tableInterface()->cellAt(0, 0)->state().checked);
    // Columns 1 and 2 must not be checkable, so only the first column carries the tick.
    for (int column = 1; column < 3; ++column)
        QVERIFY(!table->tableInterface()->cellAt(0, column)->state().checkable);

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.ProgressBar1);
    // begin() opens a search-run activity, and its result is passed straight to setProgress with
    // the caption text and 50.
    w.activities().setProgress(w.activities().begin(ActivityTracker::Kind::SearchRun),
                               QStringLiteral("Processing: a.xml"), 50);
    // Either the bar's description or its value may carry the caption. QTRY allows the update to
    // arrive after the call returns.
    QTRY_VERIFY2(bar->text(QAccessible::Description).contains(QStringLiteral("Processing: a.xml")) ||
                     bar->text(QAccessible::Value).contains(QStringLiteral("Processing: a.xml")),
                 qPrintable(bar->text(QAccessible::Value)));
}

// A desktop that turns dark while the window is open: its labels follow.
void TestWindowAccess::paletteChangeWhileOpen() {
    const QPalette before = QApplication::palette();
    // Under the style's standard palette, Option3's window colour must be white.
    QApplication::setPalette(QApplication::style()->standardPalette());
    FormFixture fx;
    Form1& w = fx.start();
    QCOMPARE(w.Option3->palette().color(QPalette::Window), QColor(Qt::white));
    // Setting a new application palette while the window exists must change Option3's background
    // and text at once.
    QApplication::setPalette(darkPalette());
    QCOMPARE(w.Option3->palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    QCOMPARE(w.Option3->palette().color(QPalette::WindowText), darkPalette().color(QPalette::WindowText));
    // Going back to a light palette must restore the white background.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QCOMPARE(w.Option3->palette().color(QPalette::Window), QColor(Qt::white));
    QApplication::setPalette(before);
}

// What a screen reader finds in the window's accessible tree: every control
// that can be worked, or that shows the work, has a name of its own.
void TestWindowAccess::everyControlNamedForScreenReaders() {
    FormFixture fx;
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Roles that count as controls, whether worked by the user or showing progress. Nodes with
    // other roles are only dumped, not checked.
    const QSet<QAccessible::Role> roles{QAccessible::PushButton,   QAccessible::RadioButton,
                                        QAccessible::EditableText, QAccessible::ComboBox,
                                        QAccessible::List,         QAccessible::Table,
                                        QAccessible::Tree,         QAccessible::ProgressBar};
    QHash<QObject*, QAccessibleInterface*> named;
    QStringList tree;
    // std::function lets the lambda call itself. Each node adds an indented line with its role in
    // hex, name and description, and nodes with a listed role backed by a widget are kept, keyed
    // by that widget.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        // A null child ends its branch, and the depth cap of 12 bounds the recursion.
        if (!node || depth > 12)
            return;
        tree.append(QString(depth * 2, QLatin1Char(' ')) + QString::number(node->role(), 16) +
                    QLatin1Char(' ') + node->text(QAccessible::Name) + QStringLiteral(" | ") +
                    node->text(QAccessible::Description));
        // If two nodes lead to the same widget, the one met later in the walk replaces the
        // earlier.
        if (roles.contains(node->role()) && node->object() && qobject_cast<QWidget*>(node->object()))
            named.insert(node->object(), node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(&w), 0);
    // The dump is printed only when this environment variable is set, so the tree can be read when
    // a check below fails.
    if (qEnvironmentVariableIsSet("QUORNA_SHOW_ACCESSIBLE_TREE"))
        qInfo().noquote() << tree.join(QLatin1Char('\n'));

    // All 16 push buttons, the 4 option buttons, both lists, the search text, the find-set box and
    // the progress bar: 25 controls that must each be found in the walk.
    const QList<QWidget*> controls{
        w.PushButton5,  w.ListView1,    w.PushButton1,  w.PushButton6,  w.PushButton9,
        w.PushButton10, w.Option3,      w.Text1,        w.Option4,      w.Combo1,
        w.PushButton12, w.PushButton14, w.PushButton16, w.PushButton15, w.PushButton7,
        w.Option2,      w.Option1,      w.ListView2,    w.PushButton3,  w.PushButton11,
        w.PushButton4,  w.PushButton13, w.PushButton8,  w.PushButton2,  w.ProgressBar1};
    QSet<QString> names;
    for (QWidget* c : controls) {
        QAccessibleInterface* node = named.value(c);
        QVERIFY2(node, qPrintable(c->objectName() + QStringLiteral(" is not in the accessible tree")));
        const QString name = node->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(c->objectName() + QStringLiteral(" has no name")));
        // Names must be distinct across all 25 controls, compared exactly as returned.
        QVERIFY2(!names.contains(name),
                 qPrintable(QStringLiteral("two controls are named \"%1\"").arg(name)));
        names.insert(name);
    }
    // nameOf is used only for controls already found above, so named.value(c) is not null there.
    auto nameOf = [&](QWidget* c) { return named.value(c)->text(QAccessible::Name); };
    QVERIFY(nameOf(w.PushButton9).contains(QStringLiteral("file list")));
    QVERIFY(nameOf(w.PushButton2).contains(QStringLiteral("results")));
    QVERIFY(nameOf(w.Combo1).contains(QStringLiteral("find-set")));
    // The small buttons say what they do, beyond their one-character captions.
    for (QWidget* c : {w.PushButton12, w.PushButton14, w.PushButton15, w.PushButton16}) {
        // A name longer than 4 characters rules out the bare caption, and each of these buttons
        // must also have a description.
        QVERIFY(nameOf(c).size() > 4);
        QVERIFY(!named.value(c)->text(QAccessible::Description).isEmpty());
    }
}

void TestWindowAccess::windowHasNoMaximiseButton() {
    FormFixture fx;
    Form1& w = fx.start();
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowFullscreenButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum sizes fix the window at one size.
    QCOMPARE(w.minimumSize(), w.maximumSize());

    // Maximised or full screen by the window manager anyway: back to its one size.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize normal = w.size();
    w.showMaximized();
    // QTRY waits for the maximised state to be dropped again after the request. Full screen is
    // then checked the same way.
    QTRY_VERIFY(!(w.windowState() & Qt::WindowMaximized));
    w.showFullScreen();
    QTRY_VERIFY(!(w.windowState() & Qt::WindowFullScreen));
    // After both requests the window must return to the size it was first shown at.
    QTRY_COMPARE(w.size(), normal);
    // The whole frame, title bar included, must fit in a 1920×1080 area starting at the origin.
    QVERIFY(QRect(0, 0, 1920, 1080).contains(w.frameGeometry()));
}

// QTEST_MAIN creates the QApplication that the palette, focus and accessibility calls need, then
// runs the private slots in the order they are declared.
QTEST_MAIN(TestWindowAccess)
#include "tst_windowaccess.moc"
