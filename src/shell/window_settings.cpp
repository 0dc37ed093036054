#include "shell/window_settings.h"

#include <QSettings>

namespace {

constexpr char kSettingsName[] = "mirovex";
constexpr char kRecordingSetting[] = "recording";
constexpr char kOutputFolderSetting[] = "outputFolder";
constexpr char kNameAfterRecordingSetting[] = "nameAfterRecording";

}  // namespace

WindowSettings WindowSettings::Load() {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  WindowSettings loaded;
  loaded.recording = settings.value(QLatin1String(kRecordingSetting)).toString();
  loaded.outputFolder = settings.value(QLatin1String(kOutputFolderSetting)).toString();
  loaded.nameAfterRecording =
      settings.value(QLatin1String(kNameAfterRecordingSetting), false).toBool();
  return loaded;
}

void WindowSettings::Save() const {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  settings.setValue(QLatin1String(kRecordingSetting), recording);
  settings.setValue(QLatin1String(kOutputFolderSetting), outputFolder);
  settings.setValue(QLatin1String(kNameAfterRecordingSetting), nameAfterRecording);
}
