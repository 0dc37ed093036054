#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/multi_language.h"
#include "shell/path_chooser.h"

namespace shelltest {

// The window remembers its fields with QSettings under $XDG_CONFIG_HOME. Every test
// program gets a fresh one before main() runs, so no test reads or writes the real
// home folder's settings.
class TemporaryConfigHome {
 public:
  TemporaryConfigHome() {
    char pattern[] = "/tmp/mirovex-test-config-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
      m_path = made;
      ::setenv("XDG_CONFIG_HOME", made, 1);
    }
  }
  ~TemporaryConfigHome() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};
inline const TemporaryConfigHome kConfigHome;

// The window's remembered fields, as the window stores them.
inline QSettings WindowSettings() {
  return QSettings(QStringLiteral("mirovex"), QStringLiteral("mirovex"));
}

// A scratch working directory for one test, left again when the object goes.
class ScratchDir {
 public:
  ScratchDir() : m_previous(QDir::currentPath()) {
    QDir::setCurrent(m_dir.path());
    // Each test starts from a window that remembers nothing.
    QSettings(QStringLiteral("mirovex"), QStringLiteral("mirovex")).clear();
  }
  ~ScratchDir() {
    QDir::setCurrent(m_previous);
    CMultiLanguage::SetLanguageFile("");
  }
  QString Path(const QString& name = {}) const {
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
  }
  // A real recording (the 25 fps H.264 fixture) under `name`: the window knows
  // recordings by their content.
  void WriteRecording(const QString& name) const {
    QFile fixture(QStringLiteral(MIROVEX_FIXTURE_DIR "/cam25/recording.h264"));
    fixture.open(QIODevice::ReadOnly);
    Write(name, fixture.readAll());
  }
  void Write(const QString& name, const QByteArray& bytes) const {
    QDir(m_dir.path()).mkpath(QFileInfo(Path(name)).path());
    QFile file(Path(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
  }
  // The shipped language files and an option file selecting `language`
  // (no option file when it is empty).
  void UseShippedLanguages(const QByteArray& language) const {
    for (const char* name : {"English.lang", "Russian.lang", "SimpChinese.lang"}) {
      QFile source(QStringLiteral(MIROVEX_SOURCE_DIR "/Language/") + QLatin1String(name));
      source.open(QIODevice::ReadOnly);
      Write(QStringLiteral("Language/") + QLatin1String(name), source.readAll());
    }
    if (!language.isEmpty())
      Write(QStringLiteral("option.ini"), "[Option]\nLanguage=" + language + "\n");
  }

 private:
  QString m_previous;
  QTemporaryDir m_dir;
};

// The value of `key` in a shipped language file, read without the lookup under test.
inline QString ShippedText(const QString& languageFile, const QString& key) {
  QFile file(QStringLiteral(MIROVEX_SOURCE_DIR "/Language/") + languageFile);
  file.open(QIODevice::ReadOnly);
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith(key.toUtf8() + '='))
      return QString::fromUtf8(trimmed.mid(key.toUtf8().size() + 1)).trimmed();
  }
  return {};
}

// What a message box showed.
struct SeenMessage {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttonCount = 0;
  bool okButton = false;
  bool modalToParent = false;
  // The window behind it as the box showed: its recording field open to typing, and
  // what its Start button read.
  bool fieldsEnabled = false;
  QString startText;
};

// Answers every message box that shows up with OK and keeps what each one showed.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  const std::vector<SeenMessage>& Seen() const { return m_seen; }
  QStringList Texts() const {
    QStringList texts;
    for (const SeenMessage& seen : m_seen) texts << seen.text;
    return texts;
  }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      SeenMessage seen;
      seen.text = box->text();
      seen.caption = box->windowTitle();
      seen.icon = box->icon();
      seen.buttonCount = static_cast<int>(box->buttons().size());
      seen.okButton = box->button(QMessageBox::Ok) != nullptr;
      seen.modalToParent = box->isModal() && box->parentWidget() != nullptr;
      if (QWidget* window = box->parentWidget()) {
        if (auto* field = window->findChild<QWidget*>(QStringLiteral("IDC_VIDEO_PATH")))
          seen.fieldsEnabled = field->isEnabled();
        if (auto* start = window->findChild<QPushButton*>(QStringLiteral("IDC_START")))
          seen.startText = start->text();
      }
      m_seen.push_back(seen);
      // "Stop the conversion?" is answered Stop: the test asked for it.
      if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
      else if (auto* stop = box->findChild<QPushButton*>(QStringLiteral("stop")))
        stop->click();
      else
        box->reject();
    }
  }

  QTimer m_timer;
  std::vector<SeenMessage> m_seen;
};

// A chooser that answers from a script and remembers how it was asked.
class ScriptedChooser : public IPathChooser {
 public:
  struct Call {
    QWidget* owner = nullptr;
    QString defaultSuffix;
    QStringList nameFilters;
    bool folder = false;
  };
  std::optional<QString> answer;
  std::vector<Call>* calls = nullptr;

  std::optional<QString> ChooseFileToOpen(QWidget* owner, const QString& defaultSuffix,
                                          const QStringList& nameFilters) override {
    if (calls) calls->push_back({owner, defaultSuffix, nameFilters, false});
    return answer;
  }
  std::optional<QString> ChooseFolder(QWidget* owner) override {
    if (calls) calls->push_back({owner, {}, {}, true});
    return answer;
  }
};

}  // namespace shelltest
