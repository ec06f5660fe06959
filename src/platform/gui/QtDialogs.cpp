#include "platform/gui/QtDialogs.h"

#include "platform/NativePath.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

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
    grid->addItem(new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void QtDialogs::message(const QString& text, const QString& title, Icon icon) {
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    NativePath::displayText(text), QMessageBox::Ok, parent_);
    fitTitle(box);
    box.exec();
}

bool QtDialogs::askYesNo(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title, const QString& preset) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent_, title, prompt, QLineEdit::Normal, preset, &ok);
    return ok ? answer : QString();
}

QStringList QtDialogs::matchingNameFilters(const QStringList& filters) {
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
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    setNameFilters(dialog, filters);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString QtDialogs::chooseFolder(const QString& prompt, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent_, prompt, startFolder);
}
