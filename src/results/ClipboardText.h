#pragma once

#include <array>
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
