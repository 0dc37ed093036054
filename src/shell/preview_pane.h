#pragma once

#include <QImage>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/clip_time.h"
#include "shell/preview_decoder.h"

class QLabel;
class QLineEdit;

// The picture, kept in its shape, centred on black.
class CPictureView : public QWidget {
  Q_OBJECT

 public:
  explicit CPictureView(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_picture;
};

// A time slider in milliseconds with the part From..To marked on it.
class CTimeSlider : public QSlider {
  Q_OBJECT

 public:
  explicit CTimeSlider(QWidget* parent = nullptr);
  void SetMarks(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::int64_t> m_fromUs, m_toUs;
};

// The preview of the selected recording: its picture at the current time, a slider with
// the row's From and To marked, the time as m:ss.mmm, and the keys video editors have:
// Left/Right one picture, Shift+Left/Right one second, Home/End, PageUp/PageDown the
// previous/next random-access picture, Ctrl+G a time to go to, I and O From and To at
// the picture shown, Ctrl+S the picture as a PNG.
class CPreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit CPreviewPane(QWidget* parent = nullptr);

  // Test seam: how recordings are opened.
  void SetOpener(PreviewOpener opener);
  // Where Ctrl+S saves: the output folder as typed now.
  void SetOutputFolder(std::function<QString()> folder) { m_outputFolder = std::move(folder); }

  // Shows `recording` (empty: nothing), with its From and To marked.
  void ShowRecording(const QString& recording);
  void SetRange(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs);
  // Goes to the picture shown at `timeUs`.
  void ShowTime(std::int64_t timeUs);

  const QString& Recording() const { return m_recording; }
  // The time of the picture shown (or asked for, until it comes).
  std::int64_t TimeUs() const { return m_timeUs; }
  const PreviewShot* Shown() const { return m_shot ? &*m_shot : nullptr; }
  QLineEdit* TimeField() const { return m_timeField; }

  // "0:05.000"; from an hour "1:02:03.000": a picture's start, rounded up so that the
  // text names the same picture (an end rounded down).
  static QString TimeText(std::int64_t us,
                          mirovex::core::TimeRounding rounding = mirovex::core::TimeRounding::kUp);
  // "ch01_20240312_080000 0-05.000.png": the recording's name and the time, as a file
  // name takes it.
  static QString StillName(const QString& recording, std::int64_t us);

  // Saves the picture shown in the output folder; the path, or empty (with `status` told).
  QString SaveStill();

 signals:
  void fromChosen(std::int64_t us);
  void toChosen(std::int64_t us);
  // A line for the window's status line.
  void status(const QString& text);
  // A picture came (for tests).
  void pictureShown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnOpened(const QString& recording, const CPreviewDecoder::Index& index);
  void OnPicture(const QString& recording, const PreviewShot& shot);
  void Step(int pictures);
  void JumpRandomAccess(int direction);
  void UpdateTimeText();
  void GoToTyped();

  CPreviewDecoder* m_decoder = nullptr;
  CPictureView* m_picture = nullptr;
  CTimeSlider* m_slider = nullptr;
  QLabel* m_time = nullptr;
  QLineEdit* m_timeField = nullptr;
  std::function<QString()> m_outputFolder;
  QString m_recording;
  CPreviewDecoder::Index m_index;
  bool m_bOpened = false;
  std::int64_t m_timeUs = 0;
  std::optional<PreviewShot> m_shot;
  bool m_bMovingSlider = false;
};
