// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "filelist/FileListModel.h"
#include "results/ResultsModel.h"
#include "search/gui/ScopeControls.h"
#include "search/gui/SearchRun.h"
#include "support/FormFixture.h"

#include <atomic>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {
// The frame's designed caption; each scope that is on adds a statement after a dash.
const QString kDesigned = QStringLiteral("Search Options");

// For example, caption("whole words") gives "Search Options — whole words", and an empty statement
// gives the designed caption alone.
QString caption(const QString& statement) {
    return statement.isEmpty() ? kDesigned : kDesigned + QStringLiteral(" \u2014 ") + statement;
}

// The context menu open on a control, opened as the user opens it: the right
// button on the search text, the keyboard (Shift+F10) on the find-set box.
QMenu* openMenu(QWidget* control) {
    if (qobject_cast<QLineEdit*>(control)) {
        const QPoint at(5, 5);
        // The event carries both the local point and its global position, so the menu opens next
        // to the point it was asked for.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, control->mapToGlobal(at));
        QApplication::sendEvent(control, &request);
    } else {
        QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    }
    // Null when no popup opened, which lets choose() report that no menu appeared.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Chooses a scope entry of the control's menu; the menu closes as a click closes it.
bool choose(QWidget* control, const QString& entry) {
    QMenu* menu = openMenu(control);
    if (!menu)
        return false;
    // Entries are found by object name, such as scope0 or insideElements, because their texts
    // change: the element entry's text lists the names stored.
    auto* action = menu->findChild<QAction*>(entry);
    if (!action)
        return false;
    // The popup closes before the action fires, so the action's handler runs with no menu open, as
    // after a real click.
    menu->close();
    action->trigger();
    return true;
}

// A started form together with the parts the tests drive: its search run, its scope controls, a
// temporary folder for the file searched, and a count of the files the run reads.
struct Window {
    FormFixture fx;
    QTemporaryDir dir;
    Form1* w = nullptr;
    SearchRun* run = nullptr;
    ScopeControls* scopes = nullptr;
    // badPatternStopsTheRun requires this to stay at zero, which shows that no file was read.
    std::atomic<int> filesRead{0};

    Window() { start(); }
    // Can be called again to restart: it takes the new form from fx.start(), finds its run and
    // scope controls again, and installs the hook again, so values stored on fx in between are
    // read by the new form.
    void start() {
        w = &fx.start();
        run = w->findChild<SearchRun*>();
        scopes = w->findChild<ScopeControls*>();
        run->setFileHook([this](qsizetype, const std::atomic<bool>&) { ++filesRead; });
    }
    void addFile(const QByteArray& content) {
        // Each call writes the same f.xml and adds it as a list row.
        const QString path = dir.filePath(QStringLiteral("f.xml"));
        QFile f(path);
        // QVERIFY returns only from this helper on failure; the test is marked failed but carries
        // on.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        w->fileList()->addRow(path);
    }
    bool pressAndWait() {
        // The spy exists before the click, so a finished signal sent during the click is not
        // missed; wait() gives false after 20 seconds with no signal.
        QSignalSpy done(run, &SearchRun::finished);
        w->PushButton7->click();
        return done.wait(20000);
    }
    QStringList rows() const {
        // One "tag|value" string per result row, such as "a|concat cat", so that whole result
        // lists compare in a single step.
        QStringList out;
        for (int r = 0; r < w->results()->count(); ++r)
            out << w->results()->tag(r) + QLatin1Char('|') + w->results()->value(r);
        return out;
    }
};
} // namespace

class TestScopeControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedScopesRestored_data();
    void storedScopesRestored();
    void entryStoresItsKeyAtOnce_data();
    void entryStoresItsKeyAtOnce();
    void menusKeepEditActionsAndMode();
    void elementNamesAskedAndStored();
    void longStatementStaysInTheFrame();
    void cutCaptionShowsItsTooltip();
    void badPatternStopsTheRun_data();
    void badPatternStopsTheRun();
    void scopedSearchRows_data();
    void scopedSearchRows();
};

void TestScopeControls::storedScopesRestored_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("nothing stored") << QString() << QString() << QString() << QStringList();
    // Each row stores at most one key: statement is the caption text expected, and names is the
    // element list expected.
    QTest::newRow("whole words") << "WholeWords"
                                 << "True"
                                 << "whole words" << QStringList();
    // "1" and a lower-case "true" both read as on, while "False" and "yes please" read as off.
    QTest::newRow("whole value, as a number") << "WholeValue"
                                              << "1"
                                              << "whole values" << QStringList();
    QTest::newRow("regular expressions, any case") << "RegularExpressions"
                                                   << "true"
                                                   << "regular expressions" << QStringList();
    QTest::newRow("attribute values") << "AttributeValues"
                                      << "True"
                                      << "attribute values too" << QStringList();
    QTest::newRow("stored off") << "WholeWords"
                                << "False" << QString() << QStringList();
    QTest::newRow("no Boolean reads as off") << "RegularExpressions"
                                             << "yes please" << QString() << QStringList();
    // Blanks and commas both separate names, angle brackets are removed, and a repeated name is
    // kept once, in first-seen order: " title  x:item,<para>,title " gives title, x:item, para.
    QTest::newRow("element names, blanks, commas, brackets, twice")
        << "InsideElements"
        << " title  x:item,<para>,title "
        << "inside <title> or <x:item> or <para>" << QStringList{"title", "x:item", "para"};
    // Separators alone leave no names, so the scope reads as off.
    QTest::newRow("no element names") << "InsideElements"
                                      << " , " << QString() << QStringList();
}

// Each scope comes back from its own key at start-up; a value that is no Boolean
// reads as off without a message, and the reads write nothing.
void TestScopeControls::storedScopesRestored() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    FormFixture fx;
    if (!key.isEmpty())
        fx.storeValue(key, stored);
    Form1& w = fx.start();
    auto* scopes = w.findChild<ScopeControls*>();
    QCOMPARE(w.Frame1->title(), caption(statement));
    QVERIFY(w.Frame1->toolTip().isEmpty());
    // A scope is expected on only when its own key was stored and the row expects a statement; the
    // "stored off" and "no Boolean" rows expect none.
    QCOMPARE(scopes->matchScope().wholeWords, key == QLatin1String("WholeWords") && !statement.isEmpty());
    QCOMPARE(scopes->matchScope().wholeValue, key == QLatin1String("WholeValue") && !statement.isEmpty());
    QCOMPARE(scopes->matchScope().regex, key == QLatin1String("RegularExpressions") && !statement.isEmpty());
    QCOMPARE(scopes->nodeScope().attributes, key == QLatin1String("AttributeValues") && !statement.isEmpty());
    QCOMPARE(scopes->nodeScope().insideElements, names);
    QVERIFY(fx.dialogs.messages.isEmpty());
    // Restoring the scopes writes no key other than the one stored.
    for (const char* other :
         {"WholeWords", "WholeValue", "RegularExpressions", "AttributeValues", "InsideElements"})
        if (key != QLatin1String(other))
            QVERIFY(!fx.hasStoredValue(QLatin1String(other)));
    // The stored value is left exactly as written, "yes please" included.
    if (!key.isEmpty())
        QCOMPARE(fx.storedValue(key), stored);
}

void TestScopeControls::entryStoresItsKeyAtOnce_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("statement");
    // scope0 to scope3 are the menu entries' object names; the rows alternate between the two
    // controls to show that both menus carry the same entries.
    QTest::newRow("whole words, search text") << "Text1"
                                              << "scope0"
                                              << "WholeWords"
                                              << "whole words";
    QTest::newRow("whole value, find sets") << "Combo1"
                                            << "scope1"
                                            << "WholeValue"
                                            << "whole values";
    QTest::newRow("regular expressions, search text") << "Text1"
                                                      << "scope2"
                                                      << "RegularExpressions"
                                                      << "regular expressions";
    QTest::newRow("attribute values, find sets") << "Combo1"
                                                 << "scope3"
                                                 << "AttributeValues"
                                                 << "attribute values too";
}

// Turning a scope on stores "True" under its key as it happens and states it;
// turning it off stores "False" and gives the designed caption back. A restart
// keeps it.
void TestScopeControls::entryStoresItsKeyAtOnce() {
    QFETCH(QString, control);
    QFETCH(QString, entry);
    QFETCH(QString, key);
    QFETCH(QString, statement);
    Window t;
    auto* widget = t.w->findChild<QWidget*>(control);
    QVERIFY(choose(widget, entry));
    // Checked straight after the choice, with no restart or close in between, so the key is
    // written at the moment of the choice.
    QCOMPARE(t.fx.storedValue(key), QStringLiteral("True"));
    QCOMPARE(t.w->Frame1->title(), caption(statement));
    // Opening the menu again shows the entry checked; the popup is closed so that the restart
    // below finds no menu open.
    QVERIFY(openMenu(widget)->findChild<QAction*>(entry)->isChecked());
    QApplication::activePopupWidget()->close();

    // After the restart, the new form reads the stored "True" and shows the caption with no choice
    // made.
    t.start();
    QCOMPARE(t.w->Frame1->title(), caption(statement));
    // Looked up again, because the restart built a new form.
    widget = t.w->findChild<QWidget*>(control);
    // Choosing the checked entry turns the scope off.
    QVERIFY(choose(widget, entry));
    QCOMPARE(t.fx.storedValue(key), QStringLiteral("False"));
    QCOMPARE(t.w->Frame1->title(), kDesigned);
    QVERIFY(t.fx.dialogs.messages.isEmpty());
}

// The search text's menu keeps its edit actions above the scopes; opening the
// find-set box's menu, by the mouse or the keyboard, is not a choice of
// "Search for multiple:".
void TestScopeControls::menusKeepEditActionsAndMode() {
    Window t;
    t.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.w));
    t.w->Text1->setText(QStringLiteral("abc"));
    t.w->Text1->selectAll();
    QMenu* menu = openMenu(t.w->Text1);
    QVERIFY(menu);
    QStringList texts;
    // Separators become "-", and "&" and any shortcut after a tab are dropped, so "&Copy\tCtrl+C"
    // becomes "Copy".
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0));
    const qsizetype scopesAt = texts.indexOf(QStringLiteral("Whole Words"));
    // The scopes begin at Whole Words, straight after a separator; on failure the whole menu,
    // joined with "|", is printed.
    QVERIFY2(scopesAt > 0 && texts[scopesAt - 1] == QLatin1String("-"),
             qPrintable(texts.join(QLatin1Char('|'))));
    for (const QString& edit : {QStringLiteral("Undo"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                                QStringLiteral("Paste"), QStringLiteral("Select All")})
        QVERIFY2(texts.indexOf(edit) >= 0 && texts.indexOf(edit) < scopesAt, qPrintable(edit));
    menu->close();

    // Option3 is checked before and after, so neither opening Combo1's menu by the mouse nor by
    // Shift+F10 switches options, and Option4 stays stored as False.
    QVERIFY(t.w->Option3->isChecked());
    QTest::mousePress(t.w->Combo1, Qt::RightButton);
    QTest::mouseRelease(t.w->Combo1, Qt::RightButton);
    // Whatever popup the right click opened, if any, is closed without being required.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    QVERIFY(openMenu(t.w->Combo1));
    QApplication::activePopupWidget()->close();
    QVERIFY(t.w->Option3->isChecked());
    QCOMPARE(t.fx.storedValue(QStringLiteral("Option4")), QStringLiteral("False"));
}

// The names come from an input box; the entry of a scope that is on turns it
// off, and asking again offers the names last used. A cancelled box leaves it off.
void TestScopeControls::elementNamesAskedAndStored() {
    Window t;
    // The queued answer goes to the next input box; with the queue then empty, the box asked at
    // the third choice below ends cancelled.
    t.fx.dialogs.inputAnswers.enqueue(QStringLiteral("title, <x:item> title"));
    QVERIFY(choose(t.w->Text1, QStringLiteral("insideElements")));
    QCOMPARE(t.fx.dialogs.inputs.size(), 1);
    QCOMPARE(t.fx.dialogs.inputs.last().title, QStringLiteral("Quorna"));
    // Nothing is stored yet, so the first box offers no names.
    QVERIFY(t.fx.dialogs.inputs.last().preset.isEmpty());
    // "title, <x:item> title" is stored as "title x:item": the brackets are removed, the comma
    // becomes a blank, and the repeated title is dropped.
    QCOMPARE(t.fx.storedValue(QStringLiteral("InsideElements")), QStringLiteral("title x:item"));
    QCOMPARE(t.w->Frame1->title(), caption(QStringLiteral("inside <title> or <x:item>")));
    QCOMPARE(t.scopes->nodeScope().insideElements, (QStringList{"title", "x:item"}));
    // The entry's text names the elements, with "&" marking the accelerator, and it reads the same
    // in the other control's menu.
    QCOMPARE(openMenu(t.w->Combo1)->findChild<QAction*>(QStringLiteral("insideElements"))->text(),
             QStringLiteral("Only &Inside <title> or <x:item>"));
    QApplication::activePopupWidget()->close();

    // With the scope on, the same entry turns it off without asking; the input count stays at 1
    // and the stored value becomes empty.
    QVERIFY(choose(t.w->Combo1, QStringLiteral("insideElements")));
    QCOMPARE(t.fx.dialogs.inputs.size(), 1);
    QCOMPARE(t.fx.storedValue(QStringLiteral("InsideElements")), QString());
    QCOMPARE(t.w->Frame1->title(), kDesigned);

    QVERIFY(choose(t.w->Text1, QStringLiteral("insideElements"))); // cancelled
    QCOMPARE(t.fx.dialogs.inputs.size(), 2);
    // Although the stored value is empty, the box offers the names last used, so those names are
    // kept apart from the stored key.
    QCOMPARE(t.fx.dialogs.inputs.last().preset, QStringLiteral("title x:item"));
    QVERIFY(t.scopes->nodeScope().insideElements.isEmpty());
    QCOMPARE(t.w->Frame1->title(), kDesigned);
    QVERIFY(t.fx.dialogs.messages.isEmpty());
}

// Every scope on, with many names: the caption fits the frame, says it in fewer
// words or cut, and the frame's tooltip says it whole.
void TestScopeControls::longStatementStaysInTheFrame() {
    FormFixture fx;
    // All four scopes on, plus five names, make a statement longer than the frame can show.
    for (const char* key : {"WholeWords", "WholeValue", "RegularExpressions", "AttributeValues"})
        fx.storeValue(QLatin1String(key), QStringLiteral("True"));
    fx.storeValue(QStringLiteral("InsideElements"), QStringLiteral("title chapter section x:item appendix"));
    Form1& w = fx.start();
    QFont font = w.Frame1->font();
    // The title must fit even when drawn in bold.
    font.setBold(true);
    QVERIFY(QFontMetrics(font).horizontalAdvance(w.Frame1->title()) <= w.Frame1->width());
    // Only the start of the caption is fixed; the rest may be shortened or cut to fit.
    QVERIFY(w.Frame1->title().startsWith(kDesigned + QStringLiteral(" \u2014 whole words")));
    QCOMPARE(
        w.Frame1->toolTip(),
        caption(QStringLiteral("whole words, whole values, regular expressions, attribute values too, inside "
                               "<title> or <chapter> or <section> or <x:item> or <appendix>")));
}

// Hovering over the cut caption shows it whole, the element names in their
// angle brackets too (as markup they would vanish, and the tooltip with them).
void TestScopeControls::cutCaptionShowsItsTooltip() {
    FormFixture fx;
    for (const char* key : {"WholeWords", "WholeValue", "RegularExpressions", "AttributeValues"})
        fx.storeValue(QLatin1String(key), QStringLiteral("True"));
    fx.storeValue(QStringLiteral("InsideElements"), QStringLiteral("title chapter section x:item appendix"));
    Form1& w = fx.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.Frame1->toolTip().isEmpty());
    // A point near the top edge, where the title is drawn; the hover event is sent directly rather
    // than through mouse moves.
    const QPoint at(20, 4);
    QHelpEvent hover(QEvent::ToolTip, at, w.Frame1->mapToGlobal(at));
    QApplication::sendEvent(w.Frame1, &hover);
    // Waits, because the tooltip may show only through the event loop.
    QTRY_VERIFY(QToolTip::isVisible());
    QTextDocument shown;
    // Parsed as rich text: were the tooltip taken as markup, "<title>" would be an unknown tag and
    // vanish, so a match on plain text shows that the brackets came through as text.
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), w.Frame1->toolTip());
    QVERIFY(shown.toPlainText().contains(QStringLiteral("<title>")));
    // The accessible description holds the same whole statement.
    QCOMPARE(w.Frame1->accessibleDescription(), w.Frame1->toolTip());
    QToolTip::hideText();
}

void TestScopeControls::badPatternStopsTheRun_data() {
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QStringList>("findSets"); // empty: "Search for this:" with the first pattern below
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("search text")
        << true << QStringList() << "colou(r"
        << "The pattern \"colou(r\" does not compile: missing closing parenthesis (at "
           "the end).";
    // The message names "a[b", the first bad set, and not "(c", which comes after it.
    QTest::newRow("second find set")
        << true << QStringList{"ok", "a[b", "(c"} << QString()
        << "The pattern \"a[b\" does not compile: missing terminating ] for character class (at the end).";
    // Without the scope, "colou(r" is plain text: the run completes and finds it in the file.
    QTest::newRow("no pattern without the scope") << false << QStringList() << "colou(r"
                                                  << "Done.";
}

// A pattern that does not compile is told, naming it and why, before any file is
// read; the run does not start and the results stay as they were.
void TestScopeControls::badPatternStopsTheRun() {
    QFETCH(bool, regex);
    QFETCH(QStringList, findSets);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Window t;
    // Stored before start(), so the restarted form reads it.
    t.fx.storeValue(QStringLiteral("RegularExpressions"),
                    regex ? QStringLiteral("True") : QStringLiteral("False"));
    t.start();
    t.addFile("<r><a>colou(r</a></r>");
    // An existing row, which must survive a run that is refused.
    t.w->results()->appendRow(QStringLiteral("old"), QStringLiteral("t"), QStringLiteral("v"));
    if (findSets.isEmpty()) {
        t.w->Text1->setText(text);
    } else {
        t.w->Combo1->addItems(findSets);
        // Option4 selects searching for the find sets.
        t.w->selectOption(t.w->Option4);
    }
    if (regex) {
        // A plain click with no wait: the message, and the refusal to start, must already be in
        // place when click() returns.
        t.w->PushButton7->click();
        QCOMPARE(t.fx.dialogs.messageTexts(), QStringList{message});
        QCOMPARE(t.fx.dialogs.messages.first().title, QStringLiteral("Quorna"));
        QVERIFY(!t.run->running());
        // The button keeps its idle text and the pointer its default shape, as if no run had been
        // tried.
        QCOMPARE(t.w->PushButton7->text(), QStringLiteral("Start Searching"));
        QCOMPARE(t.w->pointerState(), PointerState::Default);
        QCOMPARE(t.rows(), QStringList{"t|v"});
        // The file hook never ran, so no file was read.
        QCOMPARE(t.filesRead.load(), 0);
    } else {
        QVERIFY(t.pressAndWait());
        QCOMPARE(t.fx.dialogs.messageTexts(), QStringList{message});
        QCOMPARE(t.rows(), QStringList{"a|colou(r"});
    }
}

void TestScopeControls::scopedSearchRows_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("texts"); // one: "Search for this:"; more: find sets
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QStringList>("rows");
    // The file holds elements a to h, with h inside g and an attribute n="Cat" on g; with no
    // scope, every element value containing "cat", ignoring case, is a row.
    QTest::newRow("no scope") << QStringList() << QStringList{"cat"} << true
                              << QStringList{"a|concat cat", "b|cat_1", "c|catégorie", "f|Cat", "h|tomcat"};
    // Whole words: "cat_1" fails because "_" counts as part of the word, "catégorie" because é is
    // a letter, and "tomcat" because "cat" is only the end of a word.
    QTest::newRow("whole words") << QStringList{"WholeWords"} << QStringList{"cat"} << true
                                 << QStringList{"a|concat cat", "f|Cat"};
    // Whole value: only f holds a value equal to "cat" ignoring case, and no element holds exactly
    // "cat", so matching case finds nothing.
    QTest::newRow("whole value, match case")
        << QStringList{"WholeValue"} << QStringList{"cat"} << false << QStringList();
    QTest::newRow("whole value, ignore case")
        << QStringList{"WholeValue"} << QStringList{"cat"} << true << QStringList{"f|Cat"};
    QTest::newRow("pattern") << QStringList{"RegularExpressions"} << QStringList{"colou?r"} << true
                             << QStringList{"d|Colour", "e|color"};
    // "^cat" with whole words leaves only f: "cat_1" and "catégorie" continue the word after
    // "cat", and "concat cat" does not start with "cat".
    QTest::newRow("anchored pattern, whole words") << QStringList{"RegularExpressions", "WholeWords"}
                                                   << QStringList{"^cat"} << true << QStringList{"f|Cat"};
    QTest::newRow("patterns as find sets")
        << QStringList{"RegularExpressions"} << QStringList{"col.r$", "^cat\\w"} << false
        << QStringList{"b|cat_1", "c|catégorie", "e|color"};
    // Attribute values add a row tagged element/@attribute, here "g/@n|Cat".
    QTest::newRow("attribute values")
        << QStringList{"AttributeValues"} << QStringList{"cat"} << true
        << QStringList{"a|concat cat", "b|cat_1", "c|catégorie", "f|Cat", "g/@n|Cat", "h|tomcat"};
    // Inside g, only h's "tomcat" is searched; g's own attribute is not searched without the
    // attribute scope.
    QTest::newRow("inside elements") << QStringList{"InsideElements=g"} << QStringList{"cat"} << true
                                     << QStringList{"h|tomcat"};
    // Inside g and b with whole words, "cat_1" and "tomcat" fail, which leaves g's attribute
    // "Cat".
    QTest::newRow("inside elements, attribute values, whole words")
        << QStringList{"InsideElements=g b", "AttributeValues", "WholeWords"} << QStringList{"cat"} << true
        << QStringList{"g/@n|Cat"};
}

// A search in the window keeps to the scopes stored: the rows a reader can check by eye.
void TestScopeControls::scopedSearchRows() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, texts);
    QFETCH(bool, ignoreCase);
    QFETCH(QStringList, rows);
    Window t;
    for (const QString& key : keys) {
        // "Key" stores True; "Key=value" stores the value.
        const qsizetype equals = key.indexOf(QLatin1Char('='));
        // "InsideElements=g b" stores "g b" under InsideElements; with no "=", left(-1) gives the
        // whole key, and "True" is stored.
        t.fx.storeValue(key.left(equals), equals < 0 ? QStringLiteral("True") : key.mid(equals + 1));
    }
    t.start();
    t.addFile("<r><a>concat cat</a><b>cat_1</b><c>catégorie</c><d>Colour</d><e>color</e><f>Cat</f>"
              "<g n=\"Cat\"><h>tomcat</h></g></r>");
    // Option2 ignores case and Option1 matches it, as the ternary picks them.
    t.w->selectOption(ignoreCase ? t.w->Option2 : t.w->Option1);
    if (texts.size() == 1) {
        t.w->Text1->setText(texts.first());
    } else {
        t.w->Combo1->addItems(texts);
        t.w->selectOption(t.w->Option4);
    }
    QVERIFY(t.pressAndWait());
    // A completed run shows "Done." and no other message.
    QCOMPARE(t.fx.dialogs.messageTexts(), QStringList{"Done."});
    QCOMPARE(t.rows(), rows);
}

QTEST_MAIN(TestScopeControls)
#include "tst_scopecontrols.moc"
