/*
 * Shows a recording picture by picture, with a time slider and keys to move through it, and saves
 * the picture on view as a PNG. Slider, keys and typed time all end in ShowTime, which settles the
 * time on a picture's start, moves the slider and asks the decoder. The decoder answers later by
 * signals: first the recording's index, which gives the slider its range, then the picture. So
 * m_timeUs is the time asked for, while m_shot is the picture that has arrived, and the two can
 * differ for a while.
 */
#include "shell/preview_pane.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionSlider>
#include <algorithm>

#include "batch/paths.h"
#include "core/clip_time.h"
#include "core/files/preflight.h"
#include "shell/job/conversion_job.h"
#include "shell/mirovex_dlg_shared.h"

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;

}  // namespace

CPictureView::CPictureView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(80, 45);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CPictureView::SetPicture(const QImage& picture) {
  m_picture = picture;
  update();
}

void CPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (m_picture.isNull()) return;
  // The largest size of the picture's shape that fits: 1920x1080 in a 400x400 widget gives
  // 400x225, drawn 87 pixels down.
  const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, m_picture);
}

CTimeSlider::CTimeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("previewSlider"));
  setFocusPolicy(Qt::NoFocus);  // the pane's keys move it
}

void CTimeSlider::SetMarks(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs) {
  m_fromUs = fromUs;
  m_toUs = toUs;
  update();
}

void CTimeSlider::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // Until a recording is opened the range is 0..0, and a mark would have no place on it.
  if (maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const auto xOf = [&](std::int64_t us) {
    // Marks outside the recording are drawn at its nearer end; clamping before the cast also keeps
    // a huge time from overflowing int.
    const int ms = static_cast<int>(std::clamp<std::int64_t>(us / 1000, minimum(), maximum()));
    return QStyle::sliderPositionFromValue(minimum(), maximum(), ms, groove.width()) + groove.x();
  };
  // Without a From the band starts at time 0, without a To it runs to the groove's end; only marks
  // that are set get a line.
  const int from = xOf(m_fromUs.value_or(0));
  const int to = m_toUs ? xOf(*m_toUs) : groove.right();
  QPainter painter(this);
  QColor band = palette().color(QPalette::Highlight);
  band.setAlpha(90);
  // At least one pixel wide, so that From and To falling on the same pixel still show a band.
  painter.fillRect(QRect(from, groove.top(), std::max(1, to - from), groove.height()), band);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  if (m_fromUs) painter.drawLine(from, rect().top(), from, rect().bottom());
  if (m_toUs) painter.drawLine(to, rect().top(), to, rect().bottom());
}

CPreviewPane::CPreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("preview"));
  setFocusPolicy(Qt::StrongFocus);
  m_picture = new CPictureView(this);
  m_slider = new CTimeSlider(this);
  m_time = new QLabel(this);
  m_time->setObjectName(QStringLiteral("previewTime"));
  m_timeField = new QLineEdit(this);
  m_timeField->setObjectName(QStringLiteral("previewGoTo"));
  m_timeField->setPlaceholderText(QStringLiteral("0:00.000"));
  m_timeField->setToolTip(Text("Translate.PreviewGoToTip"));
  m_timeField->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.0000")));
  setToolTip(Text("Translate.PreviewTip"));

  // The slider has a line of its own, so that a narrow pane keeps it usable.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_time, 1);
  row->addWidget(m_timeField);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_picture, 1);
  column->addWidget(m_slider);
  column->addLayout(row);

  connect(m_slider, &QSlider::valueChanged, this, [this](int ms) {
    // Only the user's moves count here; the pane's own changes to the slider are made with
    // m_bMovingSlider set.
    if (!m_bMovingSlider) ShowTime(static_cast<std::int64_t>(ms) * 1000);
  });
  connect(m_timeField, &QLineEdit::returnPressed, this, &CPreviewPane::GoToTyped);
  const auto shortcut = [this](const QKeySequence& keys, auto fn) {
    // The shortcuts also work while the focus is in a child, such as the time field, where
    // keyPressEvent of the pane may not see the keys.
    auto* made = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(made, &QShortcut::activated, this, fn);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
    m_timeField->setFocus(Qt::ShortcutFocusReason);
    m_timeField->selectAll();
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveStill(); });
  SetOpener(DefaultPreviewOpener());
  UpdateTimeText();
}

void CPreviewPane::SetOpener(PreviewOpener opener) {
  // The connections go with the old decoder. The new one knows no recording until the next Show,
  // so m_bOpened falls back to false as well.
  delete m_decoder;
  m_decoder = new CPreviewDecoder(std::move(opener), this);
  connect(m_decoder, &CPreviewDecoder::opened, this, &CPreviewPane::OnOpened);
  connect(m_decoder, &CPreviewDecoder::pictureReady, this, &CPreviewPane::OnPicture);
  connect(m_decoder, &CPreviewDecoder::failed, this, [this](const QString& recording) {
    if (recording == m_recording) m_time->setText(Text("Translate.PreviewNone"));
  });
  m_bOpened = false;
}

void CPreviewPane::ShowRecording(const QString& recording) {
  if (recording == m_recording) return;
  m_recording = recording;
  m_bOpened = false;
  m_index = {};
  m_shot.reset();
  m_timeUs = 0;
  m_picture->SetPicture({});
  // Narrowing the range can move the slider to 0 and emit valueChanged, which would start a
  // ShowTime in the middle of this reset.
  m_bMovingSlider = true;
  m_slider->setRange(0, 0);
  m_bMovingSlider = false;
  if (recording.isEmpty()) {
    m_decoder->Clear();
    m_time->clear();
    return;
  }
  m_time->setText(Text("Translate.PreviewReading"));
  m_decoder->Show(recording, 0);
}

void CPreviewPane::SetRange(std::optional<std::int64_t> fromUs, std::optional<std::int64_t> toUs) {
  m_slider->SetMarks(fromUs, toUs);
}

void CPreviewPane::ShowTime(std::int64_t timeUs) {
  if (m_recording.isEmpty()) return;
  // The start of the picture shown then, so that its time, written, names it again.
  if (m_bOpened && !m_index.pictures.empty()) {
    const auto& times = m_index.pictures;
    // With pictures at 0, 40000 and 80000, a time of 50000 finds 80000 as the first one after it
    // and steps back to 40000. A time before the first picture takes the first.
    const auto after = std::upper_bound(times.begin(), times.end(), timeUs);
    timeUs = after == times.begin() ? times.front() : *std::prev(after);
  }
  m_timeUs = std::max<std::int64_t>(timeUs, 0);
  // The slider holds whole milliseconds. Were its signal let through, a picture at 33366 would
  // come back as 33000 and snap to the picture before it.
  m_bMovingSlider = true;
  m_slider->setValue(static_cast<int>(m_timeUs / 1000));
  m_bMovingSlider = false;
  UpdateTimeText();
  m_decoder->Show(m_recording, m_timeUs);
}

void CPreviewPane::OnOpened(const QString& recording, const CPreviewDecoder::Index& index) {
  // An answer for a recording that has since been changed is dropped.
  if (recording != m_recording) return;
  m_index = index;
  m_bOpened = true;
  m_bMovingSlider = true;
  // Range before value: ShowTime may have set m_timeUs while the range was still 0..0, and the
  // slider cuts a value to its range.
  m_slider->setRange(0, static_cast<int>(index.durationUs / 1000));
  m_slider->setValue(static_cast<int>(m_timeUs / 1000));
  m_bMovingSlider = false;
  UpdateTimeText();
}

void CPreviewPane::OnPicture(const QString& recording, const PreviewShot& shot) {
  if (recording != m_recording) return;
  m_shot = shot;
  m_picture->SetPicture(shot.image);
  emit pictureShown();
}

void CPreviewPane::Step(int pictures) {
  const auto& times = m_index.pictures;
  if (times.empty()) return;
  // From the picture shown at the current time.
  auto it = std::upper_bound(times.begin(), times.end(), m_timeUs);
  // The last picture starting at or before m_timeUs: with starts 0, 40000 and 80000 and the time
  // 40000, `at` is 1, and one step right shows 80000.
  std::ptrdiff_t at = it == times.begin() ? 0 : std::distance(times.begin(), it) - 1;
  // Stops at the first and last picture, which lets Home and End pass the whole count as their
  // step.
  at = std::clamp<std::ptrdiff_t>(at + pictures, 0, static_cast<std::ptrdiff_t>(times.size()) - 1);
  ShowTime(times[static_cast<std::size_t>(at)]);
}

void CPreviewPane::JumpRandomAccess(int direction) {
  const auto& points = m_index.randomAccess;
  if (points.empty()) return;
  // Both searches leave out the current time, so a repeated key moves on: with points 0, 2000000
  // and 4000000 at 2000000, forward gives 4000000 and back gives 0. Past either end nothing
  // happens.
  if (direction > 0) {
    auto it = std::upper_bound(points.begin(), points.end(), m_timeUs);
    if (it != points.end()) ShowTime(*it);
  } else {
    auto it = std::lower_bound(points.begin(), points.end(), m_timeUs);
    if (it != points.begin()) ShowTime(*std::prev(it));
  }
}

void CPreviewPane::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Left:
      return shift ? ShowTime(m_timeUs - kSecondUs) : Step(-1);
    case Qt::Key_Right:
      return shift ? ShowTime(m_timeUs + kSecondUs) : Step(+1);
    case Qt::Key_Home:
      return Step(-static_cast<int>(m_index.pictures.size()));
    case Qt::Key_End:
      return Step(static_cast<int>(m_index.pictures.size()));
    case Qt::Key_PageUp:
      return JumpRandomAccess(-1);
    case Qt::Key_PageDown:
      return JumpRandomAccess(+1);
    case Qt::Key_I:
      // The picture on view counts, not one still being decoded; m_timeUs serves only until the
      // first picture has come.
      if (!m_recording.isEmpty()) emit fromChosen(m_shot ? m_shot->timeUs : m_timeUs);
      return;
    case Qt::Key_O:
      // To is the end of the picture shown, so that the picture itself is in the part.
      if (!m_recording.isEmpty())
        emit toChosen(m_shot ? m_shot->timeUs + m_shot->durationUs : m_timeUs);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CPreviewPane::GoToTyped() {
  const auto time = mirovex::core::ParseClipTime(m_timeField->text().trimmed().toStdString());
  if (!time) {
    emit status(TextWith("Translate.TimeNotTime", {m_timeField->text()}));
    return;
  }
  ShowTime(*time);
  // Back to the pane, so that the arrow keys step through pictures again instead of moving the
  // cursor in the field.
  setFocus(Qt::OtherFocusReason);
}

void CPreviewPane::UpdateTimeText() {
  if (m_recording.isEmpty()) return;
  // Leaves the reading or failure text in place until there is a duration to show.
  if (!m_bOpened) return;
  m_time->setText(TimeText(m_timeUs) + QStringLiteral(" / ") +
                  TimeText(m_index.durationUs, mirovex::core::TimeRounding::kDown));
}

QString CPreviewPane::TimeText(std::int64_t us, mirovex::core::TimeRounding rounding) {
  return QString::fromStdString(mirovex::core::FormatClipTime(us, rounding));
}

QString CPreviewPane::StillName(const QString& recording, std::int64_t us) {
  return QString::fromStdString(mirovex::batch::StillNameFor(recording.toStdString(), us));
}

QString CPreviewPane::SaveStill() {
  if (!m_shot || m_recording.isEmpty()) return {};
  // The folder is asked for at each save; with no function set it stays empty and is reported like
  // a missing folder.
  const QString folder =
      m_outputFolder
          ? QString::fromStdString(mirovex::core::ExpandHome(TrimBlanks(Utf8(m_outputFolder()))))
          : QString();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    emit status(Text("Translate.NoPath"));
    return {};
  }
  // Named by the time of the picture being saved, since m_timeUs may already be that of the next
  // one.
  const QString path = QDir(folder).filePath(StillName(m_recording, m_shot->timeUs));
  if (!m_shot->image.save(path, "PNG")) {
    emit status(TextWithPath("Translate.StillFailed", path));
    return {};
  }
  emit status(TextWithPath("Translate.StillSaved", path));
  return path;
}
