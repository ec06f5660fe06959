#pragma once

#include "platform/Dialogs.h"

#include <QPointer>
#include <QWidget>

// The real dialogs, parented to the main window once it exists.
class QtDialogs : public Dialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, const QString& title, Icon icon) override;
    bool askYesNo(const QString& text, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& preset) override;
    QStringList openFileNames(const QString& title, const QStringList& filters) override;
    QString saveFileName(const QString& title, const QStringList& filters) override;
    QString chooseFolder(const QString& prompt, const QString& startFolder) override;

private:
    QPointer<QWidget> parent_;
};
