// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/gui/ScopeControls.h"

#include "platform/Dialogs.h"
#include "platform/ErrorTrap.h"
#include "platform/gui/WindowContext.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QToolTip>

namespace {
// Trap locations built once for every handler: setScope traps under the first, askInsideElements
// and setInsideElements both under the second.
const QString kScopeClick = handlerLocation(QStringLiteral("SearchScope_Click"));
const QString kInsideElementsClick = handlerLocation(QStringLiteral("InsideElements_Click"));

// Wraps each name in angle brackets and joins them; {"title","h1"} gives "<title> or <h1>", or
// "<title>, <h1>" with ", " as separator.
QString namesInBrackets(const QStringList& names, const QString& separator = QStringLiteral(" or ")) {
    QStringList shown;
    for (const QString& name : names)
        shown << QLatin1Char('<') + name + QLatin1Char('>');
    return shown.join(separator);
}
} // namespace

// The designed caption is kept so that showStatement always rebuilds the title from it rather than
// from an already extended title. The filters give the search text and the find-set box the scope
// menu, and the frame its plain-text tooltip.
ScopeControls::ScopeControls(WindowContext& window, const Controls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls), designedCaption_(controls.frame->title()) {
    setObjectName(QStringLiteral("ScopeControls"));
    controls_.searchText->installEventFilter(this);
    controls_.findSets->installEventFilter(this);
    controls_.frame->installEventFilter(this);
}

// Maps a scope to the one field that holds it, so load, setScope and the menu read and write the
// same place; AttributeValues, and any value outside the listed cases, lands on nodes_.attributes.
bool& ScopeControls::flag(AppSettings::Scope scope) {
    switch (scope) {
    case AppSettings::Scope::WholeWords:
        return match_.wholeWords;
    case AppSettings::Scope::WholeValue:
        return match_.wholeValue;
    case AppSettings::Scope::RegularExpressions:
        return match_.regex;
    case AppSettings::Scope::AttributeValues:
        break;
    }
    return nodes_.attributes;
}

void ScopeControls::load() {
    AppSettings& settings = window_.settings();
    // What was read before a failure is stated as well.
    const auto stating = qScopeGuard([this] { showStatement(); });
    for (const auto scope : {AppSettings::Scope::WholeWords, AppSettings::Scope::WholeValue,
                             AppSettings::Scope::RegularExpressions, AppSettings::Scope::AttributeValues})
        flag(scope) = settings.scope(scope);
    // Stored names pass through elementNames like typed ones, so brackets and repeats are dropped;
    // they also become the names offered next time.
    nodes_.insideElements = elementNames(settings.insideElements());
    lastNames_ = nodes_.insideElements;
}

void ScopeControls::setScope(AppSettings::Scope scope, bool on) {
    const ErrorTrap t = window_.trap(kScopeClick);
    // The flag and caption change before the store, and only the store runs inside the trap's
    // step.
    flag(scope) = on;
    showStatement();
    t.step(100, [&] { window_.settings().setScope(scope, on); });
}

// A cancelled or blank answer parses to no names, so nothing is set or stored and the scope stays
// as it was.
void ScopeControls::askInsideElements() {
    const ErrorTrap t = window_.trap(kInsideElementsClick);
    QString answer;
    t.step(100, [&] {
        answer = window_.dialogs().inputBox(
            QStringLiteral("Search only inside elements named:\n(as written in the files, prefix included; "
                           "several names separated by blanks)"),
            window_.appTitle(), lastNames_.join(QLatin1Char(' ')));
    });
    const QStringList names = elementNames(answer);
    if (!names.isEmpty())
        setInsideElements(names);
}

// An empty list turns the scope off but leaves lastNames_ alone, so turning it on again offers the
// previous names; the names are stored joined by single blanks, which elementNames splits back.
void ScopeControls::setInsideElements(const QStringList& names) {
    const ErrorTrap t = window_.trap(kInsideElementsClick);
    nodes_.insideElements = names;
    if (!names.isEmpty())
        lastNames_ = names;
    showStatement();
    t.step(110, [&] { window_.settings().setInsideElements(names.join(QLatin1Char(' '))); });
}

QStringList ScopeControls::elementNames(const QString& text) {
    // Runs of blanks or commas separate names: "a, b  c" gives a, b, c, and SkipEmptyParts drops
    // separators at either end.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList names;
    for (QString name : text.split(separators, Qt::SkipEmptyParts)) {
        // No name holds "<" or ">": they are the brackets the caption shows it in.
        name.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        // Repeats keep the first one's place; a name made only of brackets, such as "<>", becomes
        // empty and is dropped.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// Parts come in a fixed order joined by ", ": whole words with names {title} gives "whole words,
// inside <title>" in full and "whole words, in <title>" in brief.
QString ScopeControls::statement(Wording wording) const {
    const bool brief = wording == Wording::Brief;
    QStringList parts;
    if (match_.wholeWords)
        parts << QStringLiteral("whole words");
    if (match_.wholeValue)
        parts << QStringLiteral("whole values");
    if (match_.regex)
        parts << (brief ? QStringLiteral("regex") : QStringLiteral("regular expressions"));
    if (nodes_.attributes)
        parts << (brief ? QStringLiteral("attributes") : QStringLiteral("attribute values too"));
    if (!nodes_.insideElements.isEmpty())
        parts << (brief ? QStringLiteral("in ") : QStringLiteral("inside ")) +
                     namesInBrackets(nodes_.insideElements,
                                     brief ? QStringLiteral(", ") : QStringLiteral(" or "));
    return parts.join(QStringLiteral(", "));
}

void ScopeControls::showStatement() {
    QGroupBox* frame = controls_.frame;
    // With every scope off, title, tooltip and accessible description return to their designed
    // state.
    if (!match_.any() && !nodes_.any()) {
        frame->setTitle(designedCaption_);
        frame->setToolTip(QString());
        frame->setAccessibleDescription(QString());
        return;
    }
    const QString caption = designedCaption_ + QStringLiteral(" \u2014 ") + statement();
    // The caption stays within the frame: a long one says it in fewer words, or
    // ends in "..." and shows whole as the frame's tooltip.
    QFont titleFont = frame->font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // The title is measured in a bold copy of the frame's font, within the frame width less three
    // average character widths.
    const int room = frame->width() - 3 * metrics.averageCharWidth();
    QString shown = caption;
    // Only when the full caption is too wide is the brief wording tried; elidedText returns it
    // unchanged if it fits, otherwise cut with "...".
    if (metrics.horizontalAdvance(shown) > room)
        shown = metrics.elidedText(designedCaption_ + QStringLiteral(" \u2014 ") + statement(Wording::Brief),
                                   Qt::ElideRight, room);
    frame->setTitle(shown);
    // The tooltip carries the full caption only when the title shows something else.
    frame->setToolTip(shown == caption ? QString() : caption);
    // A screen reader hears the whole caption, cut or not.
    frame->setAccessibleDescription(caption);
}

// Check marks come from the current flags at the moment the menu is built; showMenu builds a new
// menu for each popup.
void ScopeControls::addScopeEntries(QMenu* menu) {
    menu->setToolTipsVisible(true);
    struct Entry {
        AppSettings::Scope scope;
        QString text;
        QString tip;
    };
    const Entry entries[] = {
        {AppSettings::Scope::WholeWords, QStringLiteral("Whole &Words"),
         QStringLiteral(
             "A text counts only where no letter, digit or \"_\" stands right before or after it.")},
        {AppSettings::Scope::WholeValue, QStringLiteral("Whole &Value"),
         QStringLiteral("A value counts only when it is the whole text, nothing before or after.")},
        {AppSettings::Scope::RegularExpressions, QStringLiteral("Regular E&xpressions"),
         QStringLiteral("Every search text is a pattern: colou?r, ^PN-[0-9]{5}$")},
        {AppSettings::Scope::AttributeValues, QStringLiteral("&Attribute Values Too"),
         QStringLiteral("Attribute values are searched as well; their Tag is element/@attribute.")},
    };
    for (const Entry& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setObjectName(QStringLiteral("scope") + QString::number(static_cast<int>(entry.scope)));
        action->setToolTip(entry.tip);
        action->setCheckable(true);
        action->setChecked(flag(entry.scope));
        // The scope is copied for the lambda because the entries array lives only for this call.
        const AppSettings::Scope scope = entry.scope;
        connect(action, &QAction::triggered, this, [this, scope](bool on) { setScope(scope, on); });
    }
    // With names set, the entry lists them ("Only Inside <title> or <h1>") and is checked;
    // otherwise it ends in "..." since it opens an input box.
    const bool inside = !nodes_.insideElements.isEmpty();
    QAction* names =
        menu->addAction(inside ? QStringLiteral("Only &Inside ") + namesInBrackets(nodes_.insideElements)
                               : QStringLiteral("Only &Inside Elements Named..."));
    names->setObjectName(QStringLiteral("insideElements"));
    names->setToolTip(
        QStringLiteral("Only what lies within an element of one of these names, at any depth."));
    names->setCheckable(true);
    names->setChecked(inside);
    // On: the entry turns it off. Off: it asks for the names, offering the last ones.
    connect(names, &QAction::triggered, this, [this](bool on) {
        if (on)
            askInsideElements();
        else
            setInsideElements({});
    });
}

// The search text gets its standard edit menu extended; the find-set box gets an empty menu
// parented to it. Both are deleted on close, and popup returns at once rather than blocking.
void ScopeControls::showMenu(QWidget* control, const QPoint& globalPos) {
    QMenu* menu = nullptr;
    if (control == controls_.searchText) {
        // The line edit's own entries first: undo, cut, copy, paste, ...
        menu = controls_.searchText->createStandardContextMenu();
        menu->addSeparator();
    } else {
        menu = new QMenu(control);
    }
    menu->setObjectName(QStringLiteral("ScopeMenu"));
    addScopeEntries(menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool ScopeControls::eventFilter(QObject* watched, QEvent* event) {
    // The whole caption names elements in angle brackets ("<title>"), which a
    // tooltip would take for markup and swallow: it is shown as plain text.
    if (event->type() == QEvent::ToolTip && watched == controls_.frame) {
        const QString tip = controls_.frame->toolTip();
        auto* help = static_cast<QHelpEvent*>(event);
        // An empty tooltip means the caption fits, so any tip still showing is hidden.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre-wrap'>") + tip.toHtmlEscaped() +
                                   QStringLiteral("</p>"),
                               controls_.frame);
        // Consumed either way, so the default tooltip handling never shows the text as markup.
        return true;
    }
    // Beyond the frame's tooltip, only context-menu and key events of the search text and the
    // find-set box are handled here.
    if (event->type() != QEvent::ContextMenu && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || (control != controls_.searchText && control != controls_.findSets))
        return QObject::eventFilter(watched, event);
    // From the keyboard, the menu opens below the control rather than at the mouse pointer.
    const auto belowControl = [control] { return control->mapToGlobal(QPoint(0, control->height())); };
    if (event->type() == QEvent::ContextMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        // A menu asked for from the keyboard opens below the control; one asked for with the mouse
        // opens at the event's global position.
        showMenu(control,
                 request->reason() == QContextMenuEvent::Keyboard ? belowControl() : request->globalPos());
        // Accepting and returning true keeps the control's own context menu from opening as well.
        request->accept();
        return true;
    }
    // Shift+F10 opens a context menu as the menu key does.
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be exactly Shift: plain F10 or Ctrl+Shift+F10 go on to the control.
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
        showMenu(control, belowControl());
        key->accept();
        return true;
    }
    // Every other key reaches the control as usual.
    return QObject::eventFilter(watched, event);
}
