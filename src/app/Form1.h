// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PointerState.h"
#include "app/SettingsFailures.h"
#include "app/WindowServices.h"
#include "platform/AppSettings.h"
#include "platform/ErrorTrap.h"
#include "platform/Platform.h"
#include "platform/WriteBehindSettingsStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <QCursor>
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
class ScreenFitting;
class WindowLook;

// The main window. Controls keep their designer names; the window lays them out,
// runs the start-up sequence and wires the controls to the modules that do the work,
// handing each the controls it works under the names of their role. Only the window
// knows the designer names.
class Form1 : public QWidget {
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
    WindowContext& context() { return services_; }
    const QString& programFolder() const { return platform_.programFolder; }
    const QString& appTitle() const { return services_.appTitle(); }
    // An ordinary message: OK button, no icon, the application title.
    void message(const QString& text);
    // The one owner of the busy state and of the progress bar: every long
    // operation begins and ends there.
    ActivityTracker& activities() const { return *activities_; }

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
    void setUpSurface();
    QPushButton* button(QWidget* parent, const char* name, const QString& caption, QRect geometry);
    QRadioButton* option(QWidget* parent, const char* name, const QString& caption, QRect geometry);
    void buildFileListPart();
    void buildSearchOptions();
    void buildCaseOptions();
    void buildResultsList();
    void buildResultsButtons();
    // Pointer tracking, the busy state and the window's own buttons.
    void connectWindow();
    // Tab through the lists, and an access key on every button.
    void setUpKeys();
    // Names and descriptions that screen readers announce.
    void nameControls();
    // The results list's rows: hidden row headings of one fixed height.
    void setUpResultsRows();
    void wireControllers();
    void Form_Load();
    void ApplySkin();
    void maybeOpenHomePage();
    void optionClicked(QRadioButton* option);
    void Text1_Change();
    // A pointer move asks for this pointer; while busy the hourglass stays,
    // except over the Start/Stop button, which shows the hand.
    void hover(PointerState wanted, bool overStartStop = false);

    // First: the children made below send the window events, which ask for it.
    ScreenFitting* fitting_ = nullptr;
    Platform platform_;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* surface_ = nullptr;
    // Every settings write of the window goes through it; reads see what it keeps.
    WriteBehindSettingsStore settingsWriter_;
    AppSettings settings_;
    ActivityTracker* activities_ = nullptr;
    WindowServices services_;
    // Reaction and start-up writes tell their failures through it.
    SettingsFailures settingsFailures_;
    std::unique_ptr<WindowLook> look_;
    FileListModel* fileList_ = nullptr;
    ResultsModel* results_ = nullptr;
    FileAdding* fileAdding_ = nullptr;
    ScopeControls* scopes_ = nullptr;
    PointerState pointerState_ = PointerState::Default;
    std::optional<QCursor> handCursor_;
    std::function<void()> closeAction_;
};
