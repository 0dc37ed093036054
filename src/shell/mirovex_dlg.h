#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/cedit.h"
#include "shell/job/conversion_job.h"
#include "shell/path_chooser.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class CUiThreadJobWindow;

// Template and control ids of the main window.
inline constexpr int IDD_MIROVEX_DIALOG = 102;
inline constexpr int IDC_START = 1001;
inline constexpr int IDC_CHOOSE_VIDEO = 1002;
inline constexpr int IDC_CHOOSE_PATH = 1004;
inline constexpr int IDC_AUDIO_PATH = 1005;
inline constexpr int IDC_CHOOSE_AUDIO = 1006;
inline constexpr int IDC_STATUS = 1009;
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The main window: the recording and output-folder fields, their choosers, the
// Start/Stop button, the status line and the progress of the pass. Its operations for
// the conversion job (IJobWindow) must be called on the UI thread; the job itself
// runs on a worker thread. Both fields are remembered between runs.
class CMirovexDlg : public QDialog, public IJobWindow {
  Q_OBJECT

 public:
  explicit CMirovexDlg(QWidget* parent = nullptr);
  ~CMirovexDlg() override;

  // Test seams: the file dialog and folder browser, the conversion the job runs, and
  // what "Open folder" does (QDesktopServices::openUrl).
  void SetPathChooser(std::unique_ptr<IPathChooser> chooser);
  void SetConverter(Converter convert);
  void SetFolderOpener(std::function<void(const QUrl&)> open);

  // Fills the recording field, as a path given on the command line does.
  void SetRecordingPath(const QString& path);

  // Handlers.
  void OnBnClickedStart();
  void OnBnClickedChooseVideo();
  void OnBnClickedChooseAudio();
  void OnBnClickedChoosePath();
  void OnDropFiles(const QList<QUrl>& urls);
  void OnSysCommand(unsigned command);
  QIcon OnQueryDragIcon() const { return m_hIcon; }

  bool IsConverting() const { return m_bConverting; }
  QWidget* Control(int id) const;

  // IJobWindow, UI thread only.
  std::string GetFieldText(int id) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowSuccess(const std::string& text, const std::string& mp4Path) override;
  void SetProgress(std::uint64_t done, std::uint64_t total) override;

 signals:
  void statusChanged(const QString& text);
  void conversionFinished();

 public slots:
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Where a control sits in the template, in dialog units, and how it follows a
  // widened window.
  enum class Anchor { kLeft, kStretch, kRight };
  struct Placement {
    QWidget* control;
    QRect rect;
    Anchor anchor;
  };

  void CreateControls();
  void OnInitDialog();
  void Place(QWidget* control, QRect rect, Anchor anchor);
  void LayOut();
  void SetConverting(bool converting);
  void OnConversionFinished();
  bool AskToStop();
  void LoadSettings();
  void SaveSettings() const;

  QIcon m_hIcon;
  CEdit* m_editVideoPath = nullptr;
  QLineEdit* m_editOutPath = nullptr;
  QLineEdit* m_editAudioPath = nullptr;
  QPushButton* m_btnStart = nullptr;
  QPushButton* m_btnChooseVideo = nullptr;
  QPushButton* m_btnChoosePath = nullptr;
  QPushButton* m_btnChooseAudio = nullptr;
  QLabel* m_staticStatus = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_percent = nullptr;
  std::vector<Placement> m_placements;
  int m_nProgressTop = 0;
  int m_nProgressHeight = 0;

  std::unique_ptr<IPathChooser> m_pathChooser;
  Converter m_convert;
  std::function<void(const QUrl&)> m_openFolder;
  std::unique_ptr<CUiThreadJobWindow> m_jobWindow;
  std::thread m_worker;
  std::atomic<bool> m_bWorkerDone{true};
  std::atomic<bool> m_bCancel{false};
  bool m_bConverting = false;
  bool m_bCloseAfterRun = false;
  QString m_startText;
  QPointer<QWidget> m_focusBeforeRun;
};

// Display text of looked-up bytes.
QString DisplayText(const std::string& bytes);

// Whether a dropped path names a recording the window takes: a readable regular file
// named *.h264 or *.h265.
bool IsRecordingFile(const QString& path);
