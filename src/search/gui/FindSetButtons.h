#pragma once

#include <QObject>
#include <QStringList>

class Form1;

// The find-set list's buttons: "+", "-", "Clr" and "Load". Each change of the
// list is stored under "FindSets" as it happens.
class FindSetButtons : public QObject {
    Q_OBJECT
public:
    explicit FindSetButtons(Form1& form);

    void PushButton12_Click(); // +
    void PushButton14_Click(); // -
    void PushButton15_Click(); // Clr
    void PushButton16_Click(); // Load

private:
    QStringList entries() const;
    void storeFindSets();
    void loadListFile(const QString& path);
    void appendEntries(const QStringList& added);

    Form1& form_;
};
