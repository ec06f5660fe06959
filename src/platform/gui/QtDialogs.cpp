// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/QtDialogs.h"

#include "platform/NativePath.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <utility>

// Estimates the width a title needs: the bold application font's width of the title plus 128 px of
// buttons and margins. A title 200 px wide gives 328.
int QtDialogs::titleRoom(const QString& title) {
    // The title bar's font is the window manager's; the application's bold
    // font is as wide or wider. Its buttons and margins take the rest.
    QFont font = QApplication::font();
    font.setBold(true);
    const int buttons = 3 * 32 + 2 * 16;
    return QFontMetrics(font).horizontalAdvance(title) + buttons;
}

void QtDialogs::fitTitle(QMessageBox& box) {
    // The box sizes itself by its layout's minimum: a strut across it keeps the
    // title whole in a box with a short text ("Done.").
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The spacer fills a new bottom row spanning every column. Its Minimum horizontal policy lets
    // the box grow wider but never narrower than titleRoom().
    grid->addItem(new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void QtDialogs::message(const QString& text, const QString& title, Icon icon) {
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    NativePath::displayText(text), QMessageBox::Ok, parent_);
    fitTitle(box);
    box.exec();
}

void QtDialogs::messageWithDetails(const QString& text, const QString& details, const QString& title,
                                   Icon icon) {
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    NativePath::displayText(text), QMessageBox::Ok, parent_);
    box.setInformativeText(NativePath::displayText(details));
    fitTitle(box);
    box.exec();
}

QtDialogs::~QtDialogs() {
    // The box is also a child of parent_, but it is deleted here with the dialogs object; deleting
    // a null pointer does nothing.
    delete failureBox_.data();
}

void QtDialogs::askAboutFailure(const QString& text, const QString& title,
                                std::function<void(FailureAnswer)> answered) {
    // One box, hidden between files and shown again: a search that meets many
    // broken files does not build a window for each.
    if (!failureBox_ || failureBox_->parentWidget() != parent_ || failureBox_->windowTitle() != title)
        makeFailureBox(title);
    QMessageBox* box = failureBox_;
    // A new question replaces the pending callback, and the earlier one is dropped without being
    // called.
    failureAnswered_ = std::move(answered);
    box->setText(NativePath::displayText(text));
    // Each showing makes Ok the default again, whatever button was used last time.
    box->setDefaultButton(qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)));
    box->show();
    box->raise();
    box->activateWindow();
}

void QtDialogs::makeFailureBox(const QString& title) {
    delete failureBox_.data();
    // Not modal: "Stop Searching" and the close button of the window work while it is up.
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, QString(), QMessageBox::NoButton, parent_);
    box->setObjectName(QStringLiteral("ParseFailureBox"));
    box->setWindowModality(Qt::NonModal);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    QPushButton* stop = box->addButton(QStringLiteral("&Stop Searching"), QMessageBox::RejectRole);
    QPushButton* rest = box->addButton(QStringLiteral("&Tell the Rest at the End"), QMessageBox::ActionRole);
    box->setDefaultButton(ok);
    // With Ok as the escape button, Escape answers GoOn.
    box->setEscapeButton(ok);
    box->setInformativeText(
        QStringLiteral("\"Tell the Rest at the End\" lists every further file that cannot "
                       "be read in one box when the search ends."));
    fitTitle(*box);
    // finished() fires however the box closes. Only the Stop and Rest buttons give their own
    // answers; anything else counts as GoOn.
    QObject::connect(box, &QMessageBox::finished, box, [this, box, stop, rest] {
        QAbstractButton* chosen = box->clickedButton();
        const FailureAnswer answer = chosen == stop   ? FailureAnswer::StopSearching
                                     : chosen == rest ? FailureAnswer::TellTheRestAtTheEnd
                                                      : FailureAnswer::GoOn;
        box->hide();
        // The callback is taken out before it is called. A callback that asks again installs a
        // fresh one that is not wiped, and a later finished() without a new question calls
        // nothing.
        if (auto answered = std::exchange(failureAnswered_, nullptr))
            answered(answer);
    });
    failureBox_ = box;
}

void QtDialogs::dismissFailureBox() {
    // No answer: the search has ended.
    failureAnswered_ = nullptr;
    if (failureBox_)
        failureBox_->hide();
}

void QtDialogs::showList(const QString& text, const QString& list, const QString& title) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("ListBox"));
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(NativePath::displayText(text), &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* lines = new QPlainTextEdit(NativePath::displayText(list), &dialog);
    lines->setReadOnly(true);
    // No wrapping keeps each entry of the list on one line.
    lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->setAccessibleName(text);
    label->setBuddy(lines);
    layout->addWidget(lines);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy All"), QDialogButtonBox::ActionRole);
    // The lambda captures the list by value, so Copy All copies the whole list as shown, with
    // non-UTF-8 bytes replaced.
    QObject::connect(copy, &QPushButton::clicked, &dialog,
                     [list] { QGuiApplication::clipboard()->setText(NativePath::displayText(list)); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog is at least 640 px wide, and wider when the title needs more room.
    dialog.resize(std::max(titleRoom(title), 640), 360);
    lines->setFocus();
    dialog.exec();
}

bool QtDialogs::messageOffering(const QString& text, const QString& title, const QString& offer) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent_);
    QPushButton* extra = box.addButton(offer, QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    fitTitle(box);
    box.exec();
    // True only when the offered button was pressed; Ok and any other close give false.
    return box.clickedButton() == extra;
}

void QtDialogs::showPage(const QString& html, const QString& title) {
    // A window is built only when page_ holds none. WA_DeleteOnClose destroys it on close, and a
    // non-modal window lets the main window go on working.
    if (!page_) {
        auto* window = new QDialog(parent_);
        window->setObjectName(QStringLiteral("HelpPage"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowModality(Qt::NonModal);
        auto* layout = new QVBoxLayout(window);
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("HelpText"));
        browser->setOpenExternalLinks(true);
        browser->setAccessibleName(title);
        layout->addWidget(browser);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        layout->addWidget(buttons);
        window->resize(620, 640);
        page_ = window;
    }
    page_->setWindowTitle(title);
    // The browser is found again by its type, so later calls reuse the same window with new HTML
    // and a new title.
    if (auto* browser = page_->findChild<QTextBrowser*>())
        browser->setHtml(html);
    page_->show();
    page_->raise();
    page_->activateWindow();
}

bool QtDialogs::askYesNo(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& preset) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, preset, &ok);
    // Cancel yields a null QString rather than the preset.
    return ok ? answer : QString();
}

QStringList QtDialogs::matchingNameFilters(const QStringList& filters) {
    // The pattern captures the text before the final parenthesised group and the patterns inside
    // it. "Text (*.txt *.*)" gives "*.txt" and "*.*"; the "*.*" becomes "*", and the result is
    // "Text (*.txt *.*) (*.txt *)".
    static const QRegularExpression captionAndPatterns(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    QStringList result;
    for (const QString& filter : filters) {
        const QRegularExpressionMatch match = captionAndPatterns.match(filter);
        QStringList patterns =
            match.hasMatch()
                ? match.captured(2).split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts)
                : QStringList();
        for (QString& pattern : patterns) {
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        // A filter without a final group, such as "All", becomes "All (*)" and matches every file.
        if (patterns.isEmpty())
            patterns.append(QStringLiteral("*"));
        result.append(filter + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return result;
}

void QtDialogs::setNameFilters(QFileDialog& dialog, const QStringList& filters) {
    // "*.*" stands for every file in the captions, but on Linux it leaves out
    // names without a dot. Each filter keeps its caption as the visible text
    // and matches by a second pattern list that the dialog does not show.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(matchingNameFilters(filters));
}

QStringList QtDialogs::openFileNames(const QString& title, const QStringList& filters) {
    QFileDialog dialog(parent_, title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    setNameFilters(dialog, filters);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString QtDialogs::saveFileName(const QString& title, const QStringList& filters) {
    QFileDialog dialog(parent_, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks nothing before overwriting an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    setNameFilters(dialog, filters);
    // value(0) gives an empty string if nothing was selected.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtDialogs::chooseFolder(const QString& prompt, const QString& startFolder) {
    // Returns an empty string when the user cancels.
    return QFileDialog::getExistingDirectory(parent_, prompt, startFolder);
}
