#include "platform/gui/QtDialogs.h"

#include "platform/NativePath.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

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

QStringList QtDialogs::openFileNames(const QString& title, const QStringList& filters) {
    return QFileDialog::getOpenFileNames(parent_, title, QString(), filters.join(QStringLiteral(";;")));
}

QString QtDialogs::saveFileName(const QString& title, const QStringList& filters) {
    return QFileDialog::getSaveFileName(parent_, title, QString(), filters.join(QStringLiteral(";;")),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::chooseFolder(const QString& prompt, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent_, prompt, startFolder);
}
