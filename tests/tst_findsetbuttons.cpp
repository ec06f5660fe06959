// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"
#include "support/FormFixture.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
QStringList comboEntries(const Form1& w) {
    QStringList list;
    for (int i = 0; i < w.Combo1->count(); ++i)
        list.append(w.Combo1->itemText(i));
    return list;
}

// Presses "+" once and answers the input box with answer.
void addFindSet(FormFixture& fx, const QString& answer) {
    fx.dialogs.inputAnswers.enqueue(answer);
    QTest::mouseClick(fx.form().PushButton12, Qt::LeftButton);
}

// A file that exists but cannot be read: one without rights, or, where rights
// do not stop this user, the kernel's view of our own memory, which fails at offset 0.
QString unreadableFile(const QString& candidate) {
    QFile::setPermissions(candidate, QFileDevice::Permissions());
    QFile probe(candidate);
    if (!probe.open(QIODevice::ReadOnly))
        return candidate;
    QFile mem(QStringLiteral("/proc/self/mem"));
    if (mem.open(QIODevice::ReadOnly) && mem.readAll().isEmpty() && mem.error() != QFileDevice::NoError)
        return mem.fileName();
    return QString();
}

const QString kLoadLocation = QStringLiteral("in Tessaly2021/08/31.Form1.PushButton16_Click ");
} // namespace

// The find-set list's buttons on the real window.
class TestFindSetButtons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addAsksAndStores_data();
    void addAsksAndStores();
    void addCancelledOnEmptyListStoresNothing();
    void duplicatesKept();
    void entriesSurviveRestart_data();
    void entriesSurviveRestart();
    void entryWithSeparatorSplitsAfterRestart();
    void removeSelected();
    void currentEntryAfterFilling_data();
    void currentEntryAfterFilling();
    void removeLastEntrySurvivesRestart();
    void clearNo();
    void clearYes();
    void loadTwoFilesInOrder();
    void loadVanishedFile();
    void loadUnreadableFileGoesOn();
    void loadCancelled();
    void loadRefusesWhatCannotBeText();

private:
    QString writeList(const QString& name, const QByteArray& bytes);
    QTemporaryDir lists_;
};

QString TestFindSetButtons::writeList(const QString& name, const QByteArray& bytes) {
    const QString path = lists_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    return path;
}

void TestFindSetButtons::addAsksAndStores_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("entry");
    QTest::newRow("offered text accepted") << FakeDialogs::presetMarker() << "search for this";
    QTest::newRow("three blanks") << "   "
                                  << "   ";
    QTest::newRow("blanks around kept") << "  forge "
                                        << "  forge ";
}

void TestFindSetButtons::addAsksAndStores() {
    QFETCH(QString, answer);
    QFETCH(QString, entry);
    FormFixture fx;
    Form1& w = fx.start();
    addFindSet(fx, answer);

    QCOMPARE(fx.dialogs.inputs.size(), 1);
    QCOMPARE(fx.dialogs.inputs[0].prompt, QStringLiteral("Enter set:"));
    QCOMPARE(fx.dialogs.inputs[0].title, w.appTitle());
    QCOMPARE(fx.dialogs.inputs[0].preset, QStringLiteral("search for this"));
    QCOMPARE(comboEntries(w), QStringList{entry});
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::") + entry);
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestFindSetButtons::addCancelledOnEmptyListStoresNothing() {
    FormFixture fx;
    Form1& w = fx.start();
    QTest::mouseClick(w.PushButton12, Qt::LeftButton); // empty queue: Cancel
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(!fx.hasStoredValue(QStringLiteral("FindSets")));

    // With entries present, a cancelled "+" stores the list again, unchanged.
    addFindSet(fx, QStringLiteral("a"));
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("stale"));
    QTest::mouseClick(w.PushButton12, Qt::LeftButton);
    QCOMPARE(comboEntries(w), QStringList{"a"});
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::a"));
}

void TestFindSetButtons::duplicatesKept() {
    FormFixture fx;
    Form1& w = fx.start();
    for (const char* answer : {"a", "b", "a"})
        addFindSet(fx, QLatin1String(answer));
    QCOMPARE(comboEntries(w), (QStringList{"a", "b", "a"}));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::a::b::a"));
    fx.start();
    QCOMPARE(comboEntries(fx.form()), (QStringList{"a", "b", "a"}));
}

void TestFindSetButtons::entriesSurviveRestart_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("comma") << "salt, pepper";
    QTest::newRow("semicolon and equals") << "a;b=c";
    QTest::newRow("quotes and backslash") << "say \"hi\" \\n";
    QTest::newRow("non-ASCII") << QStringLiteral("Schmiede 鍛冶場 €");
    QTest::newRow("blanks") << "  x  ";
}

void TestFindSetButtons::entriesSurviveRestart() {
    QFETCH(QString, entry);
    FormFixture fx;
    fx.start();
    addFindSet(fx, entry);
    addFindSet(fx, QStringLiteral("last"));
    fx.start();
    QCOMPARE(comboEntries(fx.form()), (QStringList{entry, "last"}));
}

void TestFindSetButtons::entryWithSeparatorSplitsAfterRestart() {
    FormFixture fx;
    Form1& w = fx.start();
    addFindSet(fx, QStringLiteral("one::two"));
    QCOMPARE(comboEntries(w), QStringList{"one::two"});
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::one::two"));
    fx.start();
    QCOMPARE(comboEntries(fx.form()), (QStringList{"one", "two"}));
}

void TestFindSetButtons::removeSelected() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::a::b::c"));
    Form1& w = fx.start();
    w.Combo1->setCurrentIndex(1);
    QTest::mouseClick(w.PushButton14, Qt::LeftButton);
    QCOMPARE(comboEntries(w), (QStringList{"a", "c"}));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::a::c"));

    // No entry selected: nothing removed, the list stored again.
    w.Combo1->setCurrentIndex(-1);
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("stale"));
    QTest::mouseClick(w.PushButton14, Qt::LeftButton);
    QCOMPARE(comboEntries(w), (QStringList{"a", "c"}));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::a::c"));
}

void TestFindSetButtons::currentEntryAfterFilling_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen"); // the entry the user chose before the action, -1 for none
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("afterMinus"); // the entries after one more press of "-"
    QTest::newRow("after start-up") << "::a::b" << -1 << "" << -1 << QStringList{"a", "b"};
    QTest::newRow("+ on an empty list") << "" << -1 << "+" << -1 << QStringList{"new"};
    QTest::newRow("+ keeps the chosen entry") << "::a::b" << 0 << "+" << 0 << QStringList{"b", "new"};
    QTest::newRow("Load on an empty list") << "" << -1 << "Load" << -1 << QStringList{"x", "y"};
    QTest::newRow("Load keeps the chosen entry")
        << "::a::b" << 1 << "Load" << 1 << QStringList{"a", "x", "y"};
    QTest::newRow("- leaves no entry chosen") << "::a::b::c" << 1 << "-" << -1 << QStringList{"a", "c"};
    QTest::newRow("Clr") << "::a" << 0 << "Clr" << -1 << QStringList();
}

// The box never chooses an entry by itself, so "-" removes only what the user chose.
void TestFindSetButtons::currentEntryAfterFilling() {
    QFETCH(QString, stored);
    QFETCH(int, chosen);
    QFETCH(QString, action);
    QFETCH(int, current);
    QFETCH(QStringList, afterMinus);
    FormFixture fx;
    if (!stored.isEmpty())
        fx.storeValue(QStringLiteral("FindSets"), stored);
    Form1& w = fx.start();
    if (chosen >= 0)
        w.Combo1->setCurrentIndex(chosen);
    if (action == QLatin1String("+")) {
        addFindSet(fx, QStringLiteral("new"));
    } else if (action == QLatin1String("Load")) {
        fx.dialogs.openAnswers.enqueue({writeList(QStringLiteral("list.txt"), "x\ny\n")});
        QTest::mouseClick(w.PushButton16, Qt::LeftButton);
    } else if (action == QLatin1String("-")) {
        QTest::mouseClick(w.PushButton14, Qt::LeftButton);
    } else if (action == QLatin1String("Clr")) {
        fx.dialogs.yesNoAnswers.enqueue(true);
        QTest::mouseClick(w.PushButton15, Qt::LeftButton);
    }
    QCOMPARE(w.Combo1->currentIndex(), current);
    if (current < 0)
        QCOMPARE(w.Combo1->currentText(), QString());
    QTest::mouseClick(w.PushButton14, Qt::LeftButton);
    QCOMPARE(comboEntries(w), afterMinus);
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")),
             afterMinus.isEmpty() ? QString() : "::" + afterMinus.join("::"));
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestFindSetButtons::removeLastEntrySurvivesRestart() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::only"));
    Form1& w = fx.start();
    QCOMPARE(comboEntries(w), QStringList{"only"});
    w.Combo1->setCurrentIndex(0);
    QTest::mouseClick(w.PushButton14, Qt::LeftButton);
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(fx.hasStoredValue(QStringLiteral("FindSets")));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QString());
    fx.start();
    QCOMPARE(fx.form().Combo1->count(), 0);
}

void TestFindSetButtons::clearNo() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::a::b"));
    Form1& w = fx.start();
    fx.dialogs.yesNoAnswers.enqueue(false);
    QTest::mouseClick(w.PushButton15, Qt::LeftButton);
    QCOMPARE(fx.dialogs.questions.size(), 1);
    QCOMPARE(fx.dialogs.questions[0].text, QStringLiteral("Are you sure you want to clear this list??"));
    QCOMPARE(fx.dialogs.questions[0].title, w.appTitle());
    QCOMPARE(comboEntries(w), (QStringList{"a", "b"}));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::a::b"));
}

void TestFindSetButtons::clearYes() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::a::b"));
    Form1& w = fx.start();
    fx.dialogs.yesNoAnswers.enqueue(true);
    QTest::mouseClick(w.PushButton15, Qt::LeftButton);
    QCOMPARE(w.Combo1->count(), 0);
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QString());
    fx.start();
    QCOMPARE(fx.form().Combo1->count(), 0);
}

void TestFindSetButtons::loadTwoFilesInOrder() {
    FormFixture fx;
    fx.storeValue(QStringLiteral("FindSets"), QStringLiteral("::kept"));
    Form1& w = fx.start();
    const QString first = writeList(QStringLiteral("first.txt"), "alpha\r\n\r\n   \r\n beta \r\n");
    const QString second = writeList(QStringLiteral("second.txt"), "\xEF\xBB\xBF"
                                                                   "gamma\ndelta");
    fx.dialogs.openAnswers.enqueue({first, second});
    QTest::mouseClick(w.PushButton16, Qt::LeftButton);

    QCOMPARE(fx.dialogs.openCalls.size(), 1);
    QCOMPARE(fx.dialogs.openCalls[0].title,
             QStringLiteral("Load List(s) - Hold Ctrl to select multiple list files"));
    QCOMPARE(fx.dialogs.openCalls[0].filters, (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));
    const QStringList expected{"kept", "alpha", " beta ", "gamma", "delta"};
    QCOMPARE(comboEntries(w), expected);
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")),
             QStringLiteral("::kept::alpha:: beta ::gamma::delta"));
    QVERIFY(fx.dialogs.messages.isEmpty());
    QVERIFY(!w.isBusy());
    fx.start();
    QCOMPARE(comboEntries(fx.form()), expected);
}

void TestFindSetButtons::loadVanishedFile() {
    FormFixture fx;
    Form1& w = fx.start();
    const QString gone = writeList(QStringLiteral("gone.txt"), "never read\n");
    const QString present = writeList(QStringLiteral("present.txt"), "found\n");
    QFile::remove(gone);
    fx.dialogs.openAnswers.enqueue({gone, present});
    bool busyWhileShown = false;
    fx.dialogs.onMessage = [&](const ShownMessage&) { busyWhileShown = w.isBusy(); };
    QTest::mouseClick(w.PushButton16, Qt::LeftButton);

    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages[0].text, QStringLiteral("File not found"));
    QCOMPARE(fx.dialogs.messages[0].title, w.appTitle());
    QCOMPARE(fx.dialogs.messages[0].icon, Dialogs::Icon::None);
    QVERIFY(busyWhileShown);
    QVERIFY(!w.isBusy());
    QCOMPARE(comboEntries(w), QStringList{"found"});
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::found"));

    // The only chosen file vanished: nothing added, nothing stored.
    FormFixture fresh;
    Form1& v = fresh.start();
    fresh.dialogs.openAnswers.enqueue({gone});
    QTest::mouseClick(v.PushButton16, Qt::LeftButton);
    QCOMPARE(fresh.dialogs.messageTexts(), QStringList{"File not found"});
    QCOMPARE(v.Combo1->count(), 0);
    QVERIFY(!fresh.hasStoredValue(QStringLiteral("FindSets")));
}

void TestFindSetButtons::loadUnreadableFileGoesOn() {
    FormFixture fx;
    Form1& w = fx.start();
    const QString locked = unreadableFile(writeList(QStringLiteral("locked.txt"), "secret\n"));
    if (locked.isEmpty())
        QSKIP("no file here that exists and fails to read");
    const QString present = writeList(QStringLiteral("after.txt"), "after\n");
    fx.dialogs.openAnswers.enqueue({locked, present});
    QTest::mouseClick(w.PushButton16, Qt::LeftButton);

    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages[0].title, QStringLiteral("Application Error"));
    QVERIFY(fx.dialogs.messages[0].text.contains(kLoadLocation + QStringLiteral("at line ")));
    QCOMPARE(comboEntries(w), QStringList{"after"});
    QVERIFY(!w.isBusy());
}

void TestFindSetButtons::loadCancelled() {
    FormFixture fx;
    Form1& w = fx.start();
    QTest::mouseClick(w.PushButton16, Qt::LeftButton);
    QCOMPARE(fx.dialogs.openCalls.size(), 1);
    QCOMPARE(w.Combo1->count(), 0);
    QVERIFY(!fx.hasStoredValue(QStringLiteral("FindSets")));
    QVERIFY(!w.isBusy());
}

// A UTF-16 file loads its texts; one with NUL bytes and no UTF-16 mark is told
// and loads nothing, and the next chosen file is still read.
void TestFindSetButtons::loadRefusesWhatCannotBeText() {
    FormFixture fx;
    Form1& w = fx.start();
    QByteArray utf16("\xFF\xFE");
    for (const char c : QByteArray("alpha\r\nbeta\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const QString unicode = writeList(QStringLiteral("unicode.txt"), utf16);
    const QString binary = writeList(QStringLiteral("binary.txt"), utf16.mid(2));
    const QString after = writeList(QStringLiteral("after.txt"), "gamma\n");
    fx.dialogs.openAnswers.enqueue({unicode, binary, after});
    QTest::mouseClick(w.PushButton16, Qt::LeftButton);

    QCOMPARE(comboEntries(w), (QStringList{"alpha", "beta", "gamma"}));
    QCOMPARE(fx.storedValue(QStringLiteral("FindSets")), QStringLiteral("::alpha::beta::gamma"));
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(
        fx.dialogs.messages[0].text,
        QStringLiteral("The list file \"%1\" was not loaded: not a text file (it holds NUL bytes and has no "
                       "UTF-16 byte-order mark).")
            .arg(binary));
    QCOMPARE(fx.dialogs.messages[0].title, w.appTitle());
    QCOMPARE(fx.dialogs.messages[0].icon, Dialogs::Icon::None);
    QVERIFY(!w.isBusy());
}

QTEST_MAIN(TestFindSetButtons)
#include "tst_findsetbuttons.moc"
