#pragma once

#include <QString>
#include <QStringList>

// Message boxes, the input box and the file dialogs. Widget code never opens a
// QMessageBox or QFileDialog itself: it asks this interface, which tests replace.
class Dialogs {
public:
    enum class Icon { None, Warning };

    virtual ~Dialogs() = default;

    // An OK box.
    virtual void message(const QString& text, const QString& title, Icon icon = Icon::None) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const QString& text, const QString& title) = 0;
    // A one-line input box; the empty text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& preset) = 0;
    // The multi-select open dialog; filters as "Name (*.ext)". Empty on cancel.
    virtual QStringList openFileNames(const QString& title, const QStringList& filters) = 0;
    // The save dialog, which never asks before replacing. Empty on cancel.
    virtual QString saveFileName(const QString& title, const QStringList& filters) = 0;
    // The folder chooser opened on startFolder. Empty on cancel.
    virtual QString chooseFolder(const QString& prompt, const QString& startFolder) = 0;
};
