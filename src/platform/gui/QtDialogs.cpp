#include "platform/gui/QtDialogs.h"

#include "platform/NativePath.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>

void QtDialogs::message(const QString& text, const QString& title, Icon icon) {
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    NativePath::displayText(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool QtDialogs::askYesNo(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent_);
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
