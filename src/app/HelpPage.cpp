// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpPage.h"

#include <QStringList>

namespace {
// Builds one two-column table row: the key in bold, with padding so the description stands apart.
// The two-argument arg fills %1 and %2 in one pass, so a "%" inside the keys text is never read as
// a placeholder. Both texts go in as HTML, unescaped, so callers pass markup-ready text.
QString keyRow(const QString& keys, const QString& what) {
    return QStringLiteral("<tr><td style='padding-right:12px'><b>%1</b></td><td>%2</td></tr>")
        .arg(keys, what);
}

// Each section builder returns a list of HTML fragments rather than one string, so HelpPageHtml
// can chain them with QStringList's + and join once at the end.
QStringList introduction() {
    QStringList page;
    // The opening heading and the one-paragraph account of what becomes a results row: file, tag
    // and value.
    page << QStringLiteral("<h2>Quorna</h2>")
         << QStringLiteral("<p>Quorna searches the content of many XML files at once: every text, comment, "
                           "CDATA section and processing instruction whose value holds a search text becomes "
                           "a row of the results, with its file, its tag and its value.</p>");
    return page;
}

// The keyboard reference. It only describes keys and binds none.
QStringList keysSection() {
    QStringList page;
    // The first fragment opens the table and the last one, after the F1 row, closes it, so every
    // keyRow between them lands inside the same table.
    page
        << QStringLiteral("<h3>Working without a mouse</h3><table>")
        << keyRow(QStringLiteral("Tab, Shift+Tab"),
                  QStringLiteral("The next or the previous control. Tab leaves both lists; inside a list the "
                                 "arrow keys, Home, End, Page Up and Page Down move."))
        << keyRow(QStringLiteral("Alt+underlined letter"),
                  QStringLiteral(
                      "Presses that button: Alt+H Help, Alt+A Add XML File(s), Alt+F Add All XML "
                      "File(s) In Folder, Alt+L Clear List (files), Alt+E Load Sample/Example Files, "
                      "Alt+S Start or Stop Searching, Alt+O Open Selected File, Alt+P Open All Files, "
                      "Alt+T Save Results As Text File, Alt+X Save Results As Excel File, Alt+C Copy "
                      "Results To Clipboard, Alt+I Clear List (results)."))
        << keyRow(QStringLiteral("Alt+U, Alt+G, Alt+M"),
                  QStringLiteral("Search for multiple, Ignore case, Match case. Typing a search text chooses "
                                 "\"Search for this:\"."))
        << keyRow(QStringLiteral("Alt++ (or Alt+=), Alt+-, Alt+D, Alt+R"),
                  QStringLiteral("The find-set buttons: add, remove, load from list files, clear."))
        << keyRow(QStringLiteral("Enter"), QStringLiteral("In the search text: starts the search."))
        << keyRow(QStringLiteral("Space"),
                  QStringLiteral("In the results: ticks or unticks the current row, in any column."))
        << keyRow(QStringLiteral("Ctrl+A, Ctrl+Shift+A"),
                  QStringLiteral("In the results: ticks every row, unticks every row (also on the list's "
                                 "right-click menu or the menu key)."))
        << keyRow(QStringLiteral("Ctrl+C"),
                  QStringLiteral("In the results: copies the current cell's whole text. \"Copy Results To "
                                 "Clipboard\" copies the ticked rows only."))
        << keyRow(QStringLiteral("Delete"), QStringLiteral("In the file list: removes the selected file."))
        << keyRow(QStringLiteral("Menu key, Shift+F10"),
                  QStringLiteral("On the search text or the find-set box: the search scopes."))
        << keyRow(QStringLiteral("F1"), QStringLiteral("Help.")) << QStringLiteral("</table>");
    return page;
}

// Three sections in a fixed order: scopes, find sets, results.
QStringList searchSections() {
    QStringList page;
    // The scope list ends with a note on the "Search Options" caption and its tooltip. The whole
    // block is one literal so the list markup stays balanced.
    page << QStringLiteral("<h3>Search scopes</h3>")
         << QStringLiteral(
                "<p>Right-click the search text or the find-set box (or press the menu key there) "
                "for the scopes, which hold for both kinds of search and are kept between runs:</p>"
                "<ul><li><b>Whole Words</b>: a text counts only where no letter, digit or \"_\" "
                "stands right before or after it.</li>"
                "<li><b>Whole Value</b>: the value must be the whole text.</li>"
                "<li><b>Regular Expressions</b>: every search text is a pattern, such as "
                "<code>colou?r</code>.</li>"
                "<li><b>Attribute Values Too</b>: attribute values are searched as well, as rows "
                "<code>element/@attribute</code>.</li>"
                "<li><b>Only Inside Elements Named...</b>: only what lies within elements of the "
                "names given.</li></ul>"
                "<p>The \"Search Options\" caption says which scopes are on; when it is cut, its "
                "tooltip says it whole.</p>");

    // Describes the four find-set buttons by their captions (+, -, Load, Clr), matching the
    // captions of the window's buttons.
    page << QStringLiteral("<h3>Find sets</h3>")
         << QStringLiteral(
                "<p>\"Search for multiple:\" searches for every text of the find-set list at once. "
                "<b>+</b> adds a text, <b>-</b> removes the chosen one, <b>Load</b> adds the lines "
                "of list files, <b>Clr</b> empties the list. The list is kept between runs.</p>");

    // Covers the row tooltip and the two choices in the unreadable-file box.
    page << QStringLiteral("<h3>Results</h3>")
         << QStringLiteral(
                "<p>Hover over a row for its whole path, tag, value and the line and column of its "
                "node. When a file cannot be read, its box offers <b>Stop Searching</b>, and "
                "<b>Tell the Rest at the End</b>, which gathers the further failures of the run "
                "into one list you can copy.</p>");
    return page;
}

// Takes the settings file path because the last section names it. It is the only dynamic text on
// the page.
QStringList settingsSections(const QString& settingsFile) {
    QStringList page;
    // The example sits in a pre block so its embedded "\n" shows as a real line break. The
    // placeholders {line}, {file} and {column} are shown as literal text, not filled here.
    page << QStringLiteral("<h3>Opening results in your editor</h3>")
         << QStringLiteral("<p>Without a setting, files open with the desktop's application for XML files. "
                           "To use an editor of your choice, at the row's line and column, add "
                           "<code>EditorCommand</code> to the <code>[Quorna]</code> group of the settings "
                           "file:</p><pre>[Quorna]\nEditorCommand=gedit +{line} {file}</pre>"
                           "<p>or <code>EditorCommand=code --goto {file}:{line}:{column}</code>. The command "
                           "is split into words as a shell splits them but never runs through a shell. Files "
                           "that cannot be opened are told in one box per press, with the system's "
                           "reason.</p>");

    // States the cache's location, size limit and the CacheMegabytes setting, where 0 turns the
    // cache off; the page only tells the user about them.
    page << QStringLiteral("<h3>The cache</h3>")
         << QStringLiteral(
                "<p>The window keeps what it found in each file it searched, so that searching the "
                "same unchanged files again needs no parsing: from the next second on, a file whose "
                "bytes cannot hold the text is not parsed again, nor a file that is not well-formed; "
                "a file whose bytes changed is read again. What it knows of each file (no values) is "
                "kept in <code>~/.cache/quorna/</code> for the next window and for "
                "<code>quorna-search --cache</code>; remove that folder to clear it. "
                "It takes at most 1 GiB or an eighth of the machine's memory. To give it another "
                "size in megabytes, or to turn it off with 0, add <code>CacheMegabytes</code> to the "
                "<code>[Quorna]</code> group; it is read at every \"Start Searching\".</p>");

    // Unlike every other text on the page, the path comes from outside. It is HTML-escaped before
    // it fills %1, so characters such as "&" or "<" in a path show literally instead of breaking
    // the markup.
    page << QStringLiteral("<h3>Where the settings live</h3>")
         << QStringLiteral(
                "<p><code>%1</code>, group <code>[Quorna]</code>: the search text, the find-set "
                "list, the options, the scopes and the last folder, written the moment they change. "
                "<code>EditorCommand</code> and <code>CacheMegabytes</code> are added there by "
                "you; Quorna only reads them.</p>")
                .arg(settingsFile.toHtmlEscaped());
    return page;
}
} // namespace

// Assembles the whole help page: introduction, keys, search, then settings, in that order. The
// result is a fragment with no html or body wrapper.
QString HelpPageHtml(const QString& settingsFile) {
    // The join separator is empty because each fragment is already complete markup; layout comes
    // from the tags, not from added whitespace.
    return (introduction() + keysSection() + searchSections() + settingsSections(settingsFile))
        .join(QString());
}
