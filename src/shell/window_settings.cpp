/*
 * Carries the window's state from one run to the next by copying a WindowSettings to and from a
 * QSettings store. Load and Save mirror each other: both open the same store and share the key
 * constants, so a key changed for one changes for the other. The list goes into a QSettings array,
 * one entry for a row. A value that is unset is kept as a missing key, so it comes back unset
 * rather than as zero or false.
 */
#include "shell/window_settings.h"

#include <QSettings>

namespace {

constexpr char kSettingsName[] = "mirovex";
constexpr char kRecordingSetting[] = "recording";
constexpr char kOutputFolderSetting[] = "outputFolder";
constexpr char kNameAfterRecordingSetting[] = "nameAfterRecording";
constexpr char kRecordingFolderSetting[] = "recordingFolder";
constexpr char kListSetting[] = "list";
constexpr char kPathKey[] = "path";
constexpr char kFromKey[] = "from";
constexpr char kToKey[] = "to";
constexpr char kFromUsKey[] = "fromUs";
constexpr char kToUsKey[] = "toUs";

// A key that is missing or holds no integer leaves `ok` false and gives none. So does a negative
// number: -5 gives none, while 0 is a real time.
std::optional<qint64> TimeAt(const QSettings& settings, const char* key) {
  bool ok = false;
  const qint64 us = settings.value(QLatin1String(key)).toLongLong(&ok);
  return ok && us >= 0 ? std::optional<qint64>(us) : std::nullopt;
}

// None removes the key instead of writing 0, which TimeAt would read back as the start of the
// recording.
void PutTime(QSettings& settings, const char* key, std::optional<qint64> us) {
  if (us)
    settings.setValue(QLatin1String(key), *us);
  else
    settings.remove(QLatin1String(key));
}

}  // namespace

WindowSettings WindowSettings::Load() {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  WindowSettings loaded;
  loaded.recording = settings.value(QLatin1String(kRecordingSetting)).toString();
  loaded.outputFolder = settings.value(QLatin1String(kOutputFolderSetting)).toString();
  // toBool() on a missing value gives false, so without this check "never chosen" would turn into
  // a choice of false.
  if (settings.contains(QLatin1String(kNameAfterRecordingSetting)))
    loaded.nameAfterRecording = settings.value(QLatin1String(kNameAfterRecordingSetting)).toBool();
  loaded.recordingFolder = settings.value(QLatin1String(kRecordingFolderSetting)).toString();
  // The count is 0 when no list was saved. Until endArray the keys are looked up inside the entry
  // that setArrayIndex names.
  const int rows = settings.beginReadArray(QLatin1String(kListSetting));
  for (int i = 0; i < rows; ++i) {
    settings.setArrayIndex(i);
    // Filled by position, in ListRow's order: path, both times, both texts. Swapped times would
    // still compile.
    loaded.list.append({settings.value(QLatin1String(kPathKey)).toString(),
                        TimeAt(settings, kFromUsKey), TimeAt(settings, kToUsKey),
                        settings.value(QLatin1String(kFromKey)).toString(),
                        settings.value(QLatin1String(kToKey)).toString()});
  }
  settings.endArray();
  return loaded;
}

void WindowSettings::Save() const {
  QSettings settings{QLatin1String(kSettingsName), QLatin1String(kSettingsName)};
  settings.setValue(QLatin1String(kRecordingSetting), recording);
  settings.setValue(QLatin1String(kOutputFolderSetting), outputFolder);
  if (nameAfterRecording)
    settings.setValue(QLatin1String(kNameAfterRecordingSetting), *nameAfterRecording);
  else
    settings.remove(QLatin1String(kNameAfterRecordingSetting));
  settings.setValue(QLatin1String(kRecordingFolderSetting), recordingFolder);
  // Without this, a list of two written over one of five would leave the entries of the last three
  // in the store.
  settings.remove(QLatin1String(kListSetting));
  settings.beginWriteArray(QLatin1String(kListSetting), static_cast<int>(list.size()));
  for (int i = 0; i < list.size(); ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QLatin1String(kPathKey), list[i].path);
    PutTime(settings, kFromUsKey, list[i].fromUs);
    PutTime(settings, kToUsKey, list[i].toUs);
    settings.setValue(QLatin1String(kFromKey), list[i].from);
    settings.setValue(QLatin1String(kToKey), list[i].to);
  }
  settings.endArray();
}
