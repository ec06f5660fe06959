// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PointerState.h"
#include "platform/AppSettings.h"
#include "platform/ErrorTrap.h"
#include "platform/gui/WindowContext.h"
#include "platform/Platform.h"
#include "platform/WriteBehindSettingsStore.h"

#include <functional>
#include <optional>
#include <QCursor>
#include <QHash>
#include <QSet>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScreen;
class QScrollArea;
class QTableView;
class QTreeView;
class ActivityTracker;
class CaptionProgressBar;
class FileAdding;
class FileListModel;
class FileListView;
class ResultsModel;
class ScopeControls;

// The main window. Controls keep their designer names; the window lays them out,
// runs the start-up sequence and wires the controls to the modules that do the work,
// handing each the controls it works under the names of their role. Only the window
// knows the designer names.
class Form1 : public QWidget, public WindowContext {
    Q_OBJECT
public:
    explicit Form1(Platform platform, QWidget* parent = nullptr);
    ~Form1() override;

    // Controls, top to bottom.
    QPushButton* PushButton5 = nullptr;  // Help
    FileListView* ListView1 = nullptr;   // the file list
    QPushButton* PushButton1 = nullptr;  // Add XML File(s)
    QPushButton* PushButton6 = nullptr;  // Add All XML File(s) In Folder
    QPushButton* PushButton9 = nullptr;  // Clear List (file list)
    QPushButton* PushButton10 = nullptr; // Load Sample/Example Files
    QGroupBox* Frame1 = nullptr;         // Search Options
    QRadioButton* Option3 = nullptr;     // Search for this:
    QLineEdit* Text1 = nullptr;
    QRadioButton* Option4 = nullptr;     // Search for multiple:
    QComboBox* Combo1 = nullptr;         // the find-set list
    QPushButton* PushButton12 = nullptr; // +
    QPushButton* PushButton14 = nullptr; // -
    QPushButton* PushButton16 = nullptr; // Load
    QPushButton* PushButton15 = nullptr; // Clr
    QPushButton* PushButton7 = nullptr;  // Start/Stop Searching
    QGroupBox* Frame2 = nullptr;         // Case Options
    QRadioButton* Option2 = nullptr;     // Ignore case
    QRadioButton* Option1 = nullptr;     // Match case
    QTableView* ListView2 = nullptr;     // the results list
    QPushButton* PushButton3 = nullptr;  // Open Selected File
    QPushButton* PushButton11 = nullptr; // Open All Files
    QPushButton* PushButton4 = nullptr;  // Save Results As Text File
    QPushButton* PushButton13 = nullptr; // Save Results As Excel File
    QPushButton* PushButton8 = nullptr;  // Copy Results To Clipboard
    QPushButton* PushButton2 = nullptr;  // Clear List (results)
    CaptionProgressBar* ProgressBar1 = nullptr;

    FileListModel* fileList() const { return fileList_; }
    ResultsModel* results() const { return results_; }

    // What the controllers use of the window.
    Dialogs& dialogs() override { return platform_.dialogs; }
    AppSettings& settings() override { return settings_; }
    Shell& shell() override { return platform_.shell; }
    Clipboard& clipboard() override { return platform_.clipboard; }
    FileSystem& fileSystem() override { return platform_.fileSystem; }
    SpreadsheetApp& spreadsheetApp() override { return platform_.spreadsheetApp; }
    const QString& programFolder() const override { return platform_.programFolder; }
    const QString& appTitle() const override { return appTitle_; }
    void message(const QString& text) override;
    // The one owner of the busy state and of the progress bar: every long
    // operation begins and ends there.
    ActivityTracker& activities() const override { return *activities_; }

    // The pointer shown. Long operations do not set it: it follows the
    // operations under way. Busy set here by hand holds the window busy until
    // another pointer is set, as it always did.
    PointerState pointerState() const { return pointerState_; }
    void setPointerState(PointerState state);
    // True while an operation holds the window busy; the file list's removal
    // commands do nothing then.
    bool isBusy() const;
    bool handPointerLoaded() const { return handCursor_.has_value(); }

    // Selects an option button as a click would, storing both buttons of its box.
    void selectOption(QRadioButton* option);
    // Sets an option button without a click: true selects it, false only clears it.
    void setOptionValue(QRadioButton* option, bool value);

    // Stores every settings change not stored yet and waits for it; a failure is
    // told as the change's own. Changes are otherwise stored in the background,
    // shortly after they are made, and always before the window goes away.
    void flushSettings();

    // What closing does once every operation under way has been cancelled; the
    // real program leaves its event loop and ends through the normal exit path.
    void setCloseAction(std::function<void()> action) { closeAction_ = std::move(action); }

    void PushButton5_Click();
    // Quorna's own help page, offered by the Help message.
    void showHelpPage();
    void PushButton9_Click();

    // Puts the files and folders named on the command line into the file list.
    void addCommandLinePaths(const QStringList& paths);

    // The controls stand on this surface at their designed places. It fills
    // the window where the designed size fits the screen, and scrolls in it
    // where it does not.
    QWidget* designSurface() const { return surface_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // Sizes the window to the designed size, or to what of it the screen
    // holds, and places it on the screen whole.
    void fitToScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildControls();
    // Tab through the lists, and an access key on every button.
    void setUpKeys();
    // Names and descriptions that screen readers announce.
    void nameControls();
    // The designed white look under a light palette; the palette's own
    // colours under a dark one, whose light texts white would swallow.
    void applyLook();
    QRect screenArea() const;
    void screenChanged(QScreen* screen);
    // The window frame's width on each side, or a guess before it has one.
    QMargins frameMargins() const;
    // The results list's rows: hidden row headings of one fixed height.
    void setUpResultsRows();
    void wireControllers();
    void Form_Load();
    void ApplySkin();
    void maybeOpenHomePage();
    void optionClicked(QRadioButton* option);
    void Text1_Change();
    // Runs the settings write of a reaction that has no trap (Text1 edits, option clicks).
    void storeFromReaction(const QString& location, const std::function<void()>& write);
    // Tells the failure of a settings write stored in the background, by the rules of the step that made it.
    void settingsWriteEnded(const WriteBehindSettingsStore::Outcome& outcome);
    // A pointer move asks for this pointer; while busy the hourglass stays,
    // except over the Start/Stop button, which shows the hand.
    void hover(PointerState wanted, bool overStartStop = false);

    Platform platform_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* surface_ = nullptr;
    bool skinApplied_ = false;
    // The frame the window was last fitted with; a new one fits it again.
    QMargins fittedFrame_;
    // How far down and right of the centre the window opens: one step for each
    // window of this program already shown.
    std::optional<int> cascadeSteps_;
    // Every settings write of the window goes through it; reads see what it keeps.
    WriteBehindSettingsStore settingsWriter_;
    AppSettings settings_;
    ActivityTracker* activities_ = nullptr;
    FileListModel* fileList_ = nullptr;
    ResultsModel* results_ = nullptr;
    FileAdding* fileAdding_ = nullptr;
    ScopeControls* scopes_ = nullptr;
    QString appTitle_;
    PointerState pointerState_ = PointerState::Default;
    std::optional<QCursor> handCursor_;
    std::function<void()> closeAction_;
    // Start-up runs: a reaction's settings write counts as the start-up step's that caused it.
    bool loading_ = false;
    // A settings file that fails every start-up step that uses it for one reason tells each
    // reason once, by the first step it stops (a write's failure may come after start-up).
    QSet<QString> startupFailuresShown_;
    // Settings failures told, by the reaction's location (start-up under the empty text): a
    // reaction tells the same failure again only after its own write succeeded, so typing
    // into an unwritable store brings one box, not one per key.
    QHash<QString, QString> settingsFailureShown_;
    QSet<QString> reactionLocations_;
};
