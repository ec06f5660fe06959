#pragma once

#include <QString>

class SettingsStore;

// Records the sample files beside the program under "Snapshot".
void BuildSampleList(SettingsStore& settings, const QString& programFolder);
