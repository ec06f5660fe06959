// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

class QComboBox;
class QPushButton;
class WindowContext;

// The find-set list's buttons: "+", "-", "Clr" and "Load". Each change of the
// list is stored under "FindSets" as it happens.
class FindSetButtons : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* clear = nullptr;
        QPushButton* load = nullptr;
        QComboBox* findSets = nullptr;
    };

    FindSetButtons(WindowContext& window, const Controls& controls, QObject* parent);

    void addEntry();       // +
    void removeSelected(); // -
    void clearList();      // Clr
    void loadListFiles();  // Load

private:
    QStringList entries() const;
    void storeFindSets();
    void loadListFile(const QString& path);
    void appendEntries(const QStringList& added);

    WindowContext& window_;
    Controls controls_;
};
