#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "pipeline/conversion_job.h"
#include "pipeline/progress.h"
#include "shell/cedit.h"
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

// The longest dropped path the recording field takes, in bytes.
inline constexpr int kMaxDroppedPathBytes = 265;

// The main window: the recording and output-folder fields, their choosers, the Start
// button and the status line. Its operations for the conversion job (IJobWindow)
// must be called on the UI thread; the job itself runs on a worker thread.
class CMirovexDlg : public QDialog, public IJobWindow {
  Q_OBJECT

 public:
  explicit CMirovexDlg(QWidget* parent = nullptr);
  ~CMirovexDlg() override;

  // Test seams: the file dialog and folder browser, the stages a conversion runs and
  // where it puts the AAC file.
  void SetPathChooser(std::unique_ptr<IPathChooser> chooser);
  void SetJobStages(JobStages stages);
  void SetJobEnvironment(JobEnvironment environment);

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

  // The audio and muxing stages as the window runs them.
  static int EncodeAacFile(const std::string& alawPath, const std::string& aacPath,
                           const ProgressFn& progress = {});
  static int MuxMp4(const std::string& videoPath, const std::string& audioPath,
                    const std::string& outFolder, int* nVideoFps, const ProgressFn& progress = {});

  bool IsConverting() const { return m_bConverting; }
  QWidget* Control(int id) const;

  // IJobWindow, UI thread only.
  std::string GetFieldText(int id) override;
  void SetStatus(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void SetProgress(std::uint64_t done, std::uint64_t total) override;

 signals:
  void statusChanged(const QString& text);
  void conversionFinished();

 public slots:
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void OnInitDialog();
  void SetConverting(bool converting);
  void OnConversionFinished();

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

  std::unique_ptr<IPathChooser> m_pathChooser;
  JobStages m_stages;
  JobEnvironment m_environment;
  std::unique_ptr<CUiThreadJobWindow> m_jobWindow;
  std::thread m_worker;
  std::atomic<bool> m_bWorkerDone{true};
  bool m_bConverting = false;
  QPointer<QWidget> m_focusBeforeRun;
};

// Display text of looked-up bytes.
QString DisplayText(const std::string& bytes);

// `path` cut to at most `maxBytes` bytes of UTF-8, never inside a character.
QString CutToUtf8Bytes(const QString& path, int maxBytes);
