#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/cedit.h"
#include "shell/job/batch_job.h"
#include "shell/job/conversion_job.h"
#include "shell/path_chooser.h"

namespace mirovex::core {
class IndexStore;
}
class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTreeView;
class CConversionRun;
class CDialogLayout;
class CPreviewPane;
class CRecordingList;
class CRecordingListModel;

// Template and control ids of the main window.
inline constexpr int IDD_MIROVEX_DIALOG = 102;
inline constexpr int IDC_VIDEO_PATH = 1000;
inline constexpr int IDC_OUT_PATH = 1003;
inline constexpr int IDC_START = 1001;
inline constexpr int IDC_CHOOSE_VIDEO = 1002;
inline constexpr int IDC_CHOOSE_PATH = 1004;
inline constexpr int IDC_AUDIO_PATH = 1005;
inline constexpr int IDC_CHOOSE_AUDIO = 1006;
inline constexpr int IDC_STATUS = 1009;
// The list of recordings and its controls.
inline constexpr int IDC_NAME_AFTER_RECORDING = 1010;
inline constexpr int IDC_LIST = 1011;
inline constexpr int IDC_REMOVE = 1012;
inline constexpr int IDC_MOVE_UP = 1013;
inline constexpr int IDC_MOVE_DOWN = 1014;
inline constexpr int IDC_OPEN = 1015;
inline constexpr int IDC_OPEN_FOLDER = 1016;
inline constexpr int IDC_JOIN = 1017;
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The main window: the recording and output-folder fields, their choosers, the list of
// recordings, the Start/Stop button, the status line and the progress of the run. One
// recording in the field with an empty list converts as a single job with its message
// box; otherwise Start converts the list, two at a time, each row from its From to its
// To, or with "Join" ticked the whole list into one MP4. Its operations for the
// conversion job (IJobWindow) must be called on the UI thread; the jobs run on worker
// threads (CConversionRun). The list is a CRecordingList, the controls' places a
// CDialogLayout, what is remembered WindowSettings.
class CMirovexDlg : public QDialog, public IJobWindow {
  Q_OBJECT

 public:
  // `indexes` keeps the recordings' indexes for the list, the preview and the
  // conversions; it must outlive the window. Null: the window keeps its own.
  explicit CMirovexDlg(QWidget* parent = nullptr, mirovex::core::IndexStore* indexes = nullptr);
  ~CMirovexDlg() override;

  // Test seams: the file dialog and folder browser, the conversion the job runs, and
  // what opening a file or folder does (QDesktopServices::openUrl).
  void SetPathChooser(std::unique_ptr<IPathChooser> chooser);
  void SetConverter(Converter convert);
  void SetJoiner(Joiner join);
  void SetFolderOpener(std::function<void(const QUrl&)> open);

  // Fills the recording field, as a path given on the command line does.
  void SetRecordingPath(const QString& path);
  // The command line's paths: one recording goes into the field, several recordings
  // and folders into the list.
  void AddStartPaths(const QStringList& paths);
  // Files and folders for the list: the recordings found among them are added (once),
  // the others named on the status line.
  void AddToList(const QStringList& paths);
  CRecordingListModel& ListModel() const;
  QTreeView* ListView() const;
  CPreviewPane* Preview() const { return m_preview; }

  // Handlers.
  void OnBnClickedStart();
  void OnBnClickedChooseVideo();
  void OnBnClickedChooseAudio();
  void OnBnClickedChoosePath();
  void OnDropFiles(const QList<QUrl>& urls);
  void OnSysCommand(unsigned command);
  void OnBnClickedRemove();
  void OnBnClickedMove(int delta);
  void OnBnClickedOpen();
  void OnBnClickedOpenFolder();
  QIcon OnQueryDragIcon() const { return m_hIcon; }

  bool IsConverting() const { return m_bConverting; }
  QWidget* Control(int id) const;

  // The text a control shows (a field's, a label's, a button's).
  std::string GetFieldText(int id);

  // IJobWindow, UI thread only.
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
  void CreateControls();
  void WireControls();
  void OnInitDialog();
  // The field, or the list when there is one.
  void FocusStart();
  void SetConverting(bool converting);
  void OnConversionFinished();
  void StartSingle();
  void StartList();
  void OnListFinished(const BatchCounts& counts);
  // Ends a run that the window was asked to close during.
  void CloseIfAsked();
  void ShowListProgress();
  void UpdateListButtons();
  // The preview follows the list's current row and its From and To.
  void ShowCurrentInPreview();
  void SetCurrentRowTime(int column, std::int64_t us);
  // The join applies: ticked, with rows enough to join.
  bool Joining() const;
  // Several chosen or dropped: into the list, the field's recording first.
  void TakeIntoList(const QStringList& recordings, const QStringList& others);
  bool AskToStop();
  // Esc or the close box with a run going or rows not converted: true to close.
  bool AskToClose();
  // Rows a run has not converted (in a single run, the one recording).
  int RowsNotConverted() const;
  // Each waiting row shows the MP4 name it will get.
  void UpdatePlannedNames();
  // Until the user chose the naming, a list of several is named after its recordings.
  void FollowListNaming();
  // A missing output folder is offered to be made; false when there is none to use.
  bool EnsureOutputFolder();
  // The folder the file dialog opens in next.
  void RememberRecordingFolder(const QStringList& paths);
  void LoadSettings();
  void SaveSettings() const;

  QIcon m_hIcon;
  std::unique_ptr<mirovex::core::IndexStore> m_ownIndexes;
  mirovex::core::IndexStore* m_indexes = nullptr;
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
  QCheckBox* m_checkNameAfter = nullptr;
  QCheckBox* m_checkJoin = nullptr;
  CRecordingList* m_list = nullptr;
  CPreviewPane* m_preview = nullptr;
  QPushButton* m_btnRemove = nullptr;
  QPushButton* m_btnMoveUp = nullptr;
  QPushButton* m_btnMoveDown = nullptr;
  QPushButton* m_btnOpen = nullptr;
  QPushButton* m_btnOpenFolder = nullptr;
  std::unique_ptr<CDialogLayout> m_layout;

  std::unique_ptr<IPathChooser> m_pathChooser;
  Converter m_convert;
  Joiner m_join;
  std::function<void(const QUrl&)> m_openFolder;
  std::unique_ptr<CConversionRun> m_run;
  QPointer<QMessageBox> m_stopQuestion;
  QPointer<QMessageBox> m_closeQuestion;
  bool m_bNamingChosen = false;
  bool m_bFollowingList = false;
  QString m_recordingFolder;
  bool m_bConverting = false;
  bool m_bCloseAfterRun = false;
  // The single conversion's closing box, shown once the window is idle again.
  struct Outcome {
    std::string text;
    std::string mp4Path;  // a success's
  };
  std::optional<Outcome> m_pendingOutcome;
  QString m_startText;
  QPointer<QWidget> m_focusBeforeRun;
};

// Display text of looked-up bytes.
QString DisplayText(const std::string& bytes);

// Whether a path names a recording the window takes: a readable regular file with a
// video head near its start, whatever its name.
bool IsRecordingFile(const QString& path);

// "0:42", "1:02:03": the length of a stretch of time.
QString DurationText(qint64 milliseconds);
