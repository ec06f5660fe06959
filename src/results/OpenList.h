#pragma once

#include <QStringList>

class ResultsModel;

// Every distinct File text of the results, in the order of its first
// appearance. The comparison is exact: whole text, case-sensitive, no tidying.
QStringList BuildOpenList(const ResultsModel& results);
