// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <vector>

class ResultsModel;

// Every distinct File text of the results, in the order of its first
// appearance. The comparison is exact: whole text, case-sensitive, no tidying.
QStringList BuildOpenList(const ResultsModel& results);

// The same files by the row of their first appearance.
std::vector<int> FirstRowsOfFiles(const ResultsModel& results);
