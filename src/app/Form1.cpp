// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Form1.h"

#include "app/AppTitle.h"
#include "app/HelpPage.h"
#include "app/ScreenFitting.h"
#include "app/WindowLook.h"
#include "filelist/FileListModel.h"
#include "filelist/gui/FileAdding.h"
#include "filelist/gui/FileListView.h"
#include "filelist/gui/SampleFilesButton.h"
#include "filelist/SampleFiles.h"
#include "platform/AppInfo.h"
#include "platform/Dialogs.h"
#include "platform/gui/ActivityTracker.h"
#include "platform/gui/CaptionProgressBar.h"
#include "platform/gui/CursorFile.h"
#include "platform/gui/FrameOverlay.h"
#include "platform/gui/MnemonicButton.h"
#include "platform/RandomSource.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "results/gui/ResultsCommands.h"
#include "results/gui/ResultsItemDelegate.h"
#include "results/ResultsModel.h"
#include "search/FindSets.h"
#include "search/gui/FindSetButtons.h"
#include "search/gui/ScopeControls.h"
#include "search/gui/SearchRun.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

namespace {
const QString kFormLoad = handlerLocation(QStringLiteral("Form_Load"));

// Positions are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height) {
    auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(px(left), px(top), px(width), px(height));
}

int twipsToPixels(int t) {
    return static_cast<int>(std::lround(t / 15.0));
}

QFont windowFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9);
    f.setBold(true);
    return f;
}

QFont buttonFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(11.25);
    f.setBold(true);
    return f;
}

QSize designedSize() {
    return QSize(twipsToPixels(8040), twipsToPixels(10140));
}

// The user's own working of the find-set box: a click, a turn of the wheel,
// or a key other than those that only move the focus on. Focus passing
// through it is none, and so is opening its context menu (the search scopes,
// which hold for both kinds of search).
bool userWorksFindSets(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() != Qt::RightButton;
    case QEvent::Wheel:
        return true;
    case QEvent::KeyPress: {
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        const bool menuKey =
            key == Qt::Key_Menu || (key == Qt::Key_F10 && press->modifiers() == Qt::ShiftModifier);
        return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Shift &&
               key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta && key != Qt::Key_AltGr &&
               key != Qt::Key_F1 && !menuKey;
    }
    default:
        return false;
    }
}

bool fileExists(const QString& path) {
    // Files only: the callers pass paths of files.
    QFileInfo info(path);
    return info.exists() && info.lastModified().isValid();
}
} // namespace

Form1::Form1(Platform platform, QWidget* parent)
    : QWidget(parent), platform_(std::move(platform)), settingsWriter_(platform_.settings),
      settings_(settingsWriter_),
      // The features use it from their first command on; none of them touches it
      // when it goes away with the window.
      activities_(new ActivityTracker(QStringLiteral("Progress Bar"), this)),
      services_(platform_, settings_, *activities_), settingsFailures_(platform_.dialogs, kFormLoad),
      closeAction_([] {
          // Destructors run and the clipboard is handed to the desktop's clipboard manager.
          QCoreApplication::quit();
      }) {
    setObjectName(QStringLiteral("Form1"));
    settingsWriter_.setOutcomeHandler(
        [this](const WriteBehindSettingsStore::Outcome& outcome) { settingsFailures_.writeEnded(outcome); });
    fileList_ = new FileListModel(this);
    results_ = new ResultsModel(this);
    buildControls();
    wireControllers();
    Form_Load();
}

void Form1::wireControllers() {
    // Each module wires the controls it owns; they live as long as the window.
    new FindSetButtons(services_,
                       {.add = PushButton12,
                        .remove = PushButton14,
                        .clear = PushButton15,
                        .load = PushButton16,
                        .findSets = Combo1},
                       this);
    scopes_ = new ScopeControls(services_, {.searchText = Text1, .findSets = Combo1, .frame = Frame1}, this);
    new SampleFilesButton(services_,
                          {.loadSamples = PushButton10, .searchText = Text1, .fileList = fileList_}, this);
    fileAdding_ = new FileAdding(
        services_,
        {.addFiles = PushButton1, .addFolder = PushButton6, .listView = ListView1, .fileList = fileList_},
        this);
    new SearchRun(services_,
                  {.startStop = PushButton7,
                   .singleText = Option3,
                   .searchText = Text1,
                   .multipleTexts = Option4,
                   .findSets = Combo1,
                   .ignoreCase = Option2,
                   .fileCount = [this] { return fileList_->count(); },
                   .filePaths = [this] { return fileList_->rows(); },
                   .results = results_,
                   .matchScope = [this] { return scopes_->matchScope(); },
                   .nodeScope = [this] { return scopes_->nodeScope(); },
                   .rowCount = [this] { return qsizetype(results_->count()); }},
                  this);
    new ResultsCommands(services_,
                        {.openSelected = PushButton3,
                         .openAll = PushButton11,
                         .clear = PushButton2,
                         .saveText = PushButton4,
                         .copy = PushButton8,
                         .saveWorkbook = PushButton13,
                         .list = ListView2,
                         .results = results_},
                        this);
}

Form1::~Form1() {
    // Closing stored everything and told its failures; what came after that is
    // still stored, but there is no window left to tell a failure in.
    settingsWriter_.setOutcomeHandler([](const WriteBehindSettingsStore::Outcome& outcome) {
        if (outcome.failure)
            qWarning("%s", qPrintable(*outcome.failure));
    });
    settingsWriter_.flush();
}

void Form1::buildControls() {
    setUpSurface();
    buildFileListPart();
    buildSearchOptions();
    buildCaseOptions();
    buildResultsList();
    buildResultsButtons();
    connectWindow();
    setUpKeys();
    nameControls();
    look_ = std::make_unique<WindowLook>(QList<QWidget*>{this, surface_, scrollArea_->viewport(), Frame1,
                                                         Frame2, Option1, Option2, Option3, Option4});
    look_->apply();
}

void Form1::setUpSurface() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(windowFont());
    // The designed layout on a surface of its own, which scrolls where a small
    // or scaled screen cannot hold it.
    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("Form1Scroll"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea_);
    surface_ = new QWidget;
    surface_->setObjectName(QStringLiteral("Form1Surface"));
    surface_->setFixedSize(designedSize());
    scrollArea_->setWidget(surface_);
    setFixedSize(designedSize());
    fitting_ = new ScreenFitting({.window = this,
                                  .scrollArea = scrollArea_,
                                  .designedSize = designedSize(),
                                  .screenArea = platform_.screenArea,
                                  .otherWindows = platform_.otherWindows});
}

QPushButton* Form1::button(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* b = new MnemonicButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(buttonFont());
    b->setGeometry(geometry);
    b->setMouseTracking(true);
    b->installEventFilter(this);
    return b;
}

QRadioButton* Form1::option(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* o = new MnemonicRadioButton(caption, parent);
    o->setObjectName(QLatin1String(name));
    o->setGeometry(geometry);
    connect(o, &QRadioButton::clicked, this, [this, o] { optionClicked(o); });
    return o;
}

void Form1::buildFileListPart() {
    PushButton5 = button(surface_, "PushButton5", QStringLiteral("Help"), twips(120, 120, 7800, 405));

    ListView1 = new FileListView(surface_);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twips(120, 630, 7800, 1575));
    ListView1->setFileListModel(fileList_);
    ListView1->setToolTip(
        QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line to "
                       "right and out of window to reveal full names."));
    ListView1->setBusyQuery([this] { return isBusy(); });
    ListView1->setDragIconFile(programFolder() + QStringLiteral("/drag.ico"));
    ListView1->setPointerMoveHook([this] { hover(PointerState::Default); });

    PushButton1 =
        button(surface_, "PushButton1", QStringLiteral("Add XML File(s)"), twips(120, 2280, 3840, 405));
    PushButton6 = button(surface_, "PushButton6", QStringLiteral("Add All XML File(s) In Folder"),
                         twips(4080, 2280, 3840, 405));
    PushButton9 = button(surface_, "PushButton9", QStringLiteral("Clear List"), twips(120, 2790, 3840, 405));
    PushButton10 = button(surface_, "PushButton10", QStringLiteral("Load Sample/Example Files"),
                          twips(4080, 2790, 3840, 405));
}

void Form1::buildSearchOptions() {
    Frame1 = new QGroupBox(QStringLiteral("Search Options"), surface_);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(120, 3270, 7800, 1875));
    Option3 = option(Frame1, "Option3", QStringLiteral("Search for this:"), twips(240, 360, 1695, 255));
    Option3->setChecked(true);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips(2400, 300, 5160, 345));
    // Any stored text is held whole: a shorter limit would cut it and the next key store the cut text.
    Text1->setMaxLength(std::numeric_limits<int>::max());
    Option4 = option(Frame1, "Option4", QStringLiteral("Search for multiple:"), twips(240, 810, 2055, 255));
    Combo1 = new QComboBox(Frame1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(twips(2400, 765, 2760, 345));
    Combo1->installEventFilter(this);
    PushButton12 = button(Frame1, "PushButton12", QStringLiteral("+"), twips(5280, 765, 360, 345));
    PushButton14 = button(Frame1, "PushButton14", QStringLiteral("-"), twips(5760, 765, 360, 345));
    PushButton16 = button(Frame1, "PushButton16", QStringLiteral("Load"), twips(6240, 765, 750, 345));
    PushButton15 = button(Frame1, "PushButton15", QStringLiteral("Clr"), twips(7100, 765, 460, 345));
    PushButton7 =
        button(Frame1, "PushButton7", QStringLiteral("Start Searching"), twips(240, 1260, 7320, 405));
}

void Form1::buildCaseOptions() {
    Frame2 = new QGroupBox(QStringLiteral("Case Options"), surface_);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(twips(120, 5235, 7800, 720));

    // Both boxes show their own background inside the frame, as designed.
    WindowLook::showOwnBackground({Frame1, Frame2}, this);
    Option2 = option(Frame2, "Option2", QStringLiteral("Ignore case"), twips(240, 300, 1365, 285));
    Option2->setChecked(true);
    Option1 = option(Frame2, "Option1", QStringLiteral("Match case"), twips(1800, 300, 1365, 300));
}

void Form1::buildResultsList() {
    // A table, not a tree: a tree view lays out every row again when rows are
    // appended and keeps a record per row; a table with rows of one fixed
    // height only adds the new range.
    ListView2 = new QTableView(surface_);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setGeometry(twips(120, 6075, 7800, 1860));
    ListView2->setModel(results_);
    ListView2->setItemDelegate(new ResultsItemDelegate(ListView2));
    ListView2->setShowGrid(false);
    ListView2->setWordWrap(false);
    ListView2->setCornerButtonEnabled(false);
    setUpResultsRows();
    // The row heading keeps room for every row it once had; a fresh one gives
    // that memory back when the list is emptied.
    connect(results_, &QAbstractItemModel::modelReset, this, &Form1::setUpResultsRows);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView2->horizontalHeader()->setStretchLastSection(false);
    ListView2->horizontalHeader()->setHighlightSections(false);
    ListView2->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // At a fractional scale the lists' parts would cover their frames' lines.
    new FrameOverlay(ListView1);
    new FrameOverlay(ListView2);
    // Every part of the list takes back the hover pointer, its heading row included.
    for (QWidget* part :
         {static_cast<QWidget*>(ListView2), ListView2->viewport(), ListView2->horizontalHeader()->viewport(),
          static_cast<QWidget*>(ListView2->verticalScrollBar()),
          static_cast<QWidget*>(ListView2->horizontalScrollBar())}) {
        part->setMouseTracking(true);
        part->installEventFilter(this);
    }
}

void Form1::buildResultsButtons() {
    PushButton3 =
        button(surface_, "PushButton3", QStringLiteral("Open Selected File"), twips(120, 8040, 3840, 405));
    PushButton11 =
        button(surface_, "PushButton11", QStringLiteral("Open All Files"), twips(4080, 8040, 3840, 405));
    PushButton4 = button(surface_, "PushButton4", QStringLiteral("Save Results As Text File"),
                         twips(120, 8550, 3840, 405));
    PushButton13 = button(surface_, "PushButton13", QStringLiteral("Save Results As Excel File"),
                          twips(4080, 8550, 3840, 405));
    PushButton8 = button(surface_, "PushButton8", QStringLiteral("Copy Results To Clipboard"),
                         twips(120, 9060, 3840, 405));
    PushButton2 = button(surface_, "PushButton2", QStringLiteral("Clear List"), twips(4080, 9060, 3840, 405));

    ProgressBar1 = new CaptionProgressBar(surface_);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twips(120, 9570, 7800, 405));
    ProgressBar1->setCaption(QStringLiteral("Progress Bar"));
}

void Form1::connectWindow() {
    // The background of the window and of both group boxes takes back the hover pointer.
    setMouseTracking(true);
    surface_->setMouseTracking(true);
    Frame1->setMouseTracking(true);
    Frame2->setMouseTracking(true);
    installEventFilter(this);
    surface_->installEventFilter(this);
    Frame1->installEventFilter(this);
    Frame2->installEventFilter(this);

    connect(activities_, &ActivityTracker::busyChanged, this,
            [this](bool busy) { setPointerState(busy ? PointerState::Busy : PointerState::Default); });
    connect(activities_, &ActivityTracker::progressChanged, ProgressBar1, &CaptionProgressBar::showProgress);

    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });

    // Enter in the search text starts the search; it never stops one.
    connect(Text1, &QLineEdit::returnPressed, this, [this] {
        if (PushButton7->text() == QLatin1String("Start Searching"))
            PushButton7->click();
    });
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, PushButton5, &QPushButton::click);
    // The search text is where a user starts.
    Text1->setFocus();
}

void Form1::setUpKeys() {
    // Tab leaves the lists for the next control; the arrows move inside them.
    ListView1->setTabKeyNavigation(false);
    ListView2->setTabKeyNavigation(false);
    // One access key each, none twice; "Search for this:" is chosen by typing a text.
    const QList<QPair<QPushButton*, QStringList>> buttons{
        {PushButton5, {QStringLiteral("&Help")}},
        {PushButton1, {QStringLiteral("&Add XML File(s)")}},
        {PushButton6, {QStringLiteral("Add All XML File(s) In &Folder")}},
        {PushButton9, {QStringLiteral("Clear &List")}},
        {PushButton10, {QStringLiteral("Load Sample/&Example Files")}},
        {PushButton16, {QStringLiteral("Loa&d")}},
        {PushButton15, {QStringLiteral("Cl&r")}},
        {PushButton7, {QStringLiteral("&Start Searching"), QStringLiteral("&Stop Searching")}},
        {PushButton3, {QStringLiteral("&Open Selected File")}},
        {PushButton11, {QStringLiteral("O&pen All Files")}},
        {PushButton4, {QStringLiteral("Save Results As &Text File")}},
        {PushButton13, {QStringLiteral("Save Results As E&xcel File")}},
        {PushButton8, {QStringLiteral("&Copy Results To Clipboard")}},
        {PushButton2, {QStringLiteral("Clear L&ist")}},
    };
    for (const auto& [button, captions] : buttons) {
        for (const QString& caption : captions)
            static_cast<MnemonicButton*>(button)->addMnemonicCaption(caption);
    }
    // The two small find-set buttons have no letter to underline.
    static_cast<MnemonicButton*>(PushButton12)->setAccessKey(QKeySequence(Qt::ALT | Qt::Key_Plus));
    static_cast<MnemonicButton*>(PushButton14)->setAccessKey(QKeySequence(Qt::ALT | Qt::Key_Minus));
    // Alt with the key beside the minus, unshifted, on keyboards where "+" needs Shift.
    auto* addKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Equal), this);
    connect(addKey, &QShortcut::activated, PushButton12, &QPushButton::animateClick);
    PushButton12->setToolTip(QStringLiteral("Add a search text to the find-set list (Alt++)"));
    PushButton14->setToolTip(QStringLiteral("Remove the chosen search text from the find-set list (Alt+-)"));
    PushButton16->setToolTip(QStringLiteral("Add the lines of list files to the find-set list (Alt+D)"));
    PushButton15->setToolTip(QStringLiteral("Remove every search text from the find-set list (Alt+R)"));
    static_cast<MnemonicRadioButton*>(Option4)->addMnemonicCaption(QStringLiteral("Search for m&ultiple:"));
    static_cast<MnemonicRadioButton*>(Option2)->addMnemonicCaption(QStringLiteral("I&gnore case"));
    static_cast<MnemonicRadioButton*>(Option1)->addMnemonicCaption(QStringLiteral("&Match case"));
}

void Form1::nameControls() {
    auto name = [](QWidget* w, const QString& accessibleName, const QString& description = QString()) {
        w->setAccessibleName(accessibleName);
        if (!description.isEmpty())
            w->setAccessibleDescription(description);
    };
    name(ListView1, QStringLiteral("XML files to search"),
         QStringLiteral("The file list. Delete removes the selected file."));
    name(PushButton9, QStringLiteral("Clear file list"),
         QStringLiteral("Removes every file from the file list."));
    name(Text1, QStringLiteral("Search for this text"));
    name(Combo1, QStringLiteral("Search for multiple texts: find-set list"));
    name(PushButton12, QStringLiteral("Add find set"),
         QStringLiteral("Adds a search text to the find-set list."));
    name(PushButton14, QStringLiteral("Remove find set"),
         QStringLiteral("Removes the selected search text from the find-set list."));
    name(PushButton16, QStringLiteral("Load find sets"),
         QStringLiteral("Adds the lines of list files to the find-set list."));
    name(PushButton15, QStringLiteral("Clear find-set list"),
         QStringLiteral("Removes every search text from the find-set list."));
    name(ListView2, QStringLiteral("Search results"), QStringLiteral("The rows found: file, tag and value."));
    name(PushButton2, QStringLiteral("Clear results list"),
         QStringLiteral("Removes every row of the results."));
    name(ProgressBar1, QStringLiteral("Progress"));
}

void Form1::setUpResultsRows() {
    auto* rows = new QHeaderView(Qt::Vertical, ListView2);
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(
        std::max(ListView2->fontMetrics().height(),
                 ListView2->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, ListView2)) +
        4);
    ListView2->setVerticalHeader(rows);
}

// The start-up sequence: each numbered step runs under the window's trap and a
// failure is reported with the step's line; the sequence always goes on.
void Form1::Form_Load() {
    const ErrorTrap t = services_.trap(kFormLoad);
    AppSettings& settings = settings_;
    const QString folder = programFolder();

    // A settings file that cannot be read or written fails every step that uses it for one
    // reason: each reason is told once per start-up, by the first step it stops. Writes
    // are stored in the background and tell their failures later, by the same rule.
    settingsFailures_.setStartingUp(true);
    auto storeStep = [&](int line, auto&& statement) {
        t.step(line, [&] {
            try {
                statement();
            } catch (const SettingsError& e) {
                if (!settingsFailures_.tellAtStartup(e.description()))
                    return;
                throw;
            }
        });
    };
    // A failed test counts as true, whether it was told or not.
    auto storeCondition = [&](int line, auto&& test) {
        bool result = true;
        storeStep(line, [&] { result = test(); });
        return result;
    };

    t.step(100, [&] { ApplySkin(); });
    const QString handFile = folder + QStringLiteral("/HAND-M.CUR");
    if (t.condition(104, [&] { return fileExists(handFile); }))
        t.step(106, [&] { handCursor_ = loadCursorFile(handFile); });
    t.step(108, [&] { maybeOpenHomePage(); });
    if (storeCondition(108, [&] { return settings.sampleList().isEmpty(); }))
        storeStep(108, [&] { BuildSampleList(settings, folder, platform_.fileSystem); });
    if (storeCondition(124, [&] { return settings.sampleList().isEmpty(); }))
        storeStep(124, [&] { BuildSampleList(settings, folder, platform_.fileSystem); });
    t.step(126, [&] { setWindowTitle(AppInfo::productName()); });
    t.step(126, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorna.svg"))); });
    t.step(126, [&] { services_.setAppTitle(ShortenAppTitle(AppInfo::productName())); });
    t.step(130, [&] { ListView1->setColumnWidth(0, twipsToPixels(7000)); });
    t.step(138, [&] { ListView2->setColumnWidth(0, twipsToPixels(2500)); });
    t.step(140, [&] { ListView2->setColumnWidth(1, twipsToPixels(2000)); });
    t.step(142, [&] { ListView2->setColumnWidth(2, twipsToPixels(2500)); });
    storeStep(144, [&] { Text1->setText(settings.searchText()); });
    QString findSets;
    storeStep(146, [&] { findSets = settings.findSets(); });
    if (t.condition(148, [&] { return !findSets.isEmpty(); })) {
        QStringList pieces;
        t.step(150, [&] { pieces = SplitFindSets(findSets); });
        if (t.condition(152, [&] { return !pieces.isEmpty(); })) {
            for (const QString& piece : pieces) {
                if (t.condition(156, [&] { return !piece.isEmpty(); }))
                    t.step(158, [&] { Combo1->addItem(piece); });
            }
        }
    }
    // Filling the box makes its first entry current; no entry was chosen yet.
    Combo1->setCurrentIndex(-1);
    storeStep(162, [&] { setOptionValue(Option1, settings.matchCase()); });
    storeStep(164, [&] { setOptionValue(Option2, settings.ignoreCase()); });
    storeStep(166, [&] { setOptionValue(Option3, settings.singleText()); });
    storeStep(168, [&] { setOptionValue(Option4, settings.multipleTexts()); });
    storeStep(170, [&] { scopes_->load(); });
    settingsFailures_.setStartingUp(false);

    // Opens centred on the screen, and whole on it.
    fitToScreen();
}

void Form1::fitToScreen() {
    fitting_->fit();
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fitting_)
        fitting_->shown();
}

void Form1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Events come while the controls are built, before the fitting is made.
    if (fitting_)
        fitting_->stateChanged(event);
}

bool Form1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (fitting_)
        fitting_->movedOrResized(event);
    return handled;
}

void Form1::ApplySkin() {
    const QString skinFile = programFolder() + QStringLiteral("/x/o.cjs");
    if (!QFileInfo(skinFile).isFile())
        return;
    look_->setSkinned();
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw AppError(file.errorString());
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::maybeOpenHomePage() {
    const int draw = static_cast<int>(std::floor(platform_.random.next() * 100)) + 1;
    if (draw == 7)
        platform_.shell.openUrl(AppInfo::homePage());
}

void Form1::message(const QString& text) {
    services_.message(text);
}

void Form1::setPointerState(PointerState state) {
    pointerState_ = state;
    switch (state) {
    case PointerState::Busy:
        setCursor(Qt::WaitCursor);
        break;
    case PointerState::Hand:
        if (handCursor_)
            setCursor(*handCursor_);
        else
            setCursor(Qt::ArrowCursor);
        break;
    case PointerState::Default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

bool Form1::isBusy() const {
    return activities_->isBusy() || pointerState_ == PointerState::Busy;
}

void Form1::hover(PointerState wanted, bool overStartStop) {
    if (overStartStop || !isBusy())
        setPointerState(wanted);
    else if (activities_->isBusy())
        setPointerState(PointerState::Busy); // back from the hand over the Start/Stop button
}

void Form1::optionClicked(QRadioButton* option) {
    const QString location = handlerLocation(option->objectName() + QStringLiteral("_Click"));
    settingsFailures_.storeFromReaction(location, [&] {
        if (option == Option1 || option == Option2)
            settings_.setCaseOptions(Option1->isChecked(), Option2->isChecked());
        else
            settings_.setSearchModeOptions(Option3->isChecked(), Option4->isChecked());
    });
}

void Form1::flushSettings() {
    settingsWriter_.flush();
}

void Form1::selectOption(QRadioButton* option) {
    option->setChecked(true);
    optionClicked(option);
}

void Form1::setOptionValue(QRadioButton* option, bool value) {
    if (value) {
        selectOption(option);
        return;
    }
    // Only clears this button; both of a box may end up cleared.
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}

void Form1::Text1_Change() {
    settingsFailures_.storeFromReaction(handlerLocation(QStringLiteral("Text1_Change")),
                                        [&] { settings_.setSearchText(Text1->text()); });
    selectOption(Option3);
}

void Form1::PushButton5_Click() {
    const ErrorTrap t = services_.trap(handlerLocation(QStringLiteral("PushButton5_Click")));
    bool more = false;
    t.step(100, [&] {
        more = platform_.dialogs.messageOffering(
            QStringLiteral("Make sure the Word file is not password protected before using.") +
                QStringLiteral("\r\r") + QStringLiteral("Questions? Please contact Team Pellwick at ") +
                AppInfo::contactPage(),
            appTitle(), QStringLiteral("&Quorna Help"));
    });
    if (more)
        t.step(102, [&] { showHelpPage(); });
}

void Form1::showHelpPage() {
    platform_.dialogs.showPage(HelpPageHtml(IniSettingsStore::defaultFilePath()),
                               appTitle() + QStringLiteral(" Help"));
}

void Form1::PushButton9_Click() {
    const ErrorTrap t = services_.trap(handlerLocation(QStringLiteral("PushButton9_Click")));
    if (isBusy())
        return;
    t.step(100, [&] { fileList_->clear(); });
}

void Form1::addCommandLinePaths(const QStringList& paths) {
    fileAdding_->addCommandLinePaths(paths);
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Runs, walks and exports stop at their next block; their threads are joined
    // when the window goes away.
    activities_->cancelAll();
    // Every change reaches the file before the program ends; a failure is still told here.
    settingsWriter_.flush();
    if (closeAction_)
        closeAction_();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Combo1 && userWorksFindSets(event)) {
        selectOption(Option4);
    } else if (event->type() == QEvent::MouseMove) {
        if (auto* b = qobject_cast<QPushButton*>(watched)) {
            // The Start/Stop button shows the hand even while busy, so a search can be stopped.
            hover(PointerState::Hand, b == PushButton7);
        } else if (auto* w = qobject_cast<QWidget*>(watched);
                   w && (w == ListView2 || ListView2->isAncestorOf(w) || w == this || w == surface_ ||
                         w == Frame1 || w == Frame2)) {
            // Only the free area counts; a move over a child arrives here too when the child ignores it.
            const auto* me = static_cast<QMouseEvent*>(event);
            const bool inList = w == ListView2 || ListView2->isAncestorOf(w);
            // The window's own background is the surface's.
            QWidget* background = w == this ? surface_ : w;
            const QPoint at = background->mapFrom(w, me->position().toPoint());
            const bool overChild = !inList && background->childAt(at) != nullptr;
            if (!overChild)
                hover(PointerState::Default);
        }
    }
    return QWidget::eventFilter(watched, event);
}
