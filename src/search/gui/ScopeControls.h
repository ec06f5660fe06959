// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/AppSettings.h"
#include "search/SearchQuery.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QWidget;
class WindowContext;

// The search scopes in the window. The context menus of the search text (below
// its edit actions) and of the find-set box hold a checkable entry for each
// scope; the element names come from an input box. Each scope is stored the
// moment it changes and restored at start-up, and while any is on, the caption
// of the frame around the search texts says which, so that a search that finds
// other rows than yesterday tells why. With all off the window is as it always was.
class ScopeControls : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLineEdit* searchText = nullptr;
        QComboBox* findSets = nullptr;
        QGroupBox* frame = nullptr; // its caption carries the statement
    };

    ScopeControls(WindowContext& window, const Controls& controls, QObject* parent);

    // Takes the stored scopes (start-up); a failure of the store itself rises.
    void load();

    MatchScope matchScope() const { return match_; }
    NodeScope nodeScope() const { return nodes_; }

    // What a menu entry does: changes the scope, stores it, states it.
    void setScope(AppSettings::Scope scope, bool on);
    // Asks for the element names; a cancelled or empty answer leaves it off.
    void askInsideElements();
    void setInsideElements(const QStringList& names);

    // The scopes that are on, in words ("whole words, inside <title>"), or in
    // fewer ("whole words, in <title>"); empty when none is.
    enum class Wording { Full, Brief };
    QString statement(Wording wording = Wording::Full) const;
    // The names in a text as the user or the settings file gives them: separated by
    // blanks or commas, angle brackets around a name dropped, each name once.
    static QStringList elementNames(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool& flag(AppSettings::Scope scope);
    void showMenu(QWidget* control, const QPoint& globalPos);
    void addScopeEntries(QMenu* menu);
    void showStatement();

    WindowContext& window_;
    Controls controls_;
    QString designedCaption_;
    MatchScope match_;
    NodeScope nodes_;
    // Offered again when the names are asked for after the scope was turned off.
    QStringList lastNames_;
};
