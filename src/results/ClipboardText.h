// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <QByteArray>
#include <QString>

class ResultRows;
class ResultsModel;
struct ExportControl;

// The widest text of each column (File, Tag, Value) over all rows, ticked or
// not, in UTF-16 code units.
std::array<qsizetype, 3> ColumnWidthTable(const ResultsModel& results);
std::array<qsizetype, 3> ColumnWidthTable(const ResultRows& rows);

// The ticked rows as column-aligned text: every field filled with blanks to its
// column's width, fields split by TAB, the blanks at the end of each line
// removed, lines ended by CR LF. No heading line.
QString BuildClipboardText(const ResultsModel& results);
// The same for stored rows; with a control, it gives up (an empty text) when
// asked to and says how far it got.
QString BuildClipboardText(const ResultRows& rows, ExportControl* control = nullptr);
// The same text as bytes for the clipboard: UTF-8, a file name's own bytes
// where they are not UTF-8. Sized once, so a huge value is held once more only.
QByteArray BuildClipboardBytes(const ResultRows& rows, ExportControl* control = nullptr);
