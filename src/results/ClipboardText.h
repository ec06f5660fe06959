#pragma once

#include <array>
#include <QString>

class ResultsModel;

// The widest text of each column (File, Tag, Value) over all rows, ticked or
// not, in UTF-16 code units.
std::array<qsizetype, 3> ColumnWidthTable(const ResultsModel& results);

// The ticked rows as column-aligned text: every field filled with blanks to its
// column's width, fields split by TAB, the blanks at the end of each line
// removed, lines ended by CR LF. No heading line.
QString BuildClipboardText(const ResultsModel& results);
