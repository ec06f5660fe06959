#include "app/SampleFiles.h"

#include "platform/SettingsStore.h"

void BuildSampleList(SettingsStore& settings, const QString& programFolder) {
    // Filled in together with the sample loader.
    Q_UNUSED(settings);
    Q_UNUSED(programFolder);
}
