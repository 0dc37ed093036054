/*
 * Keeps a list of controls with their template rectangles and recomputes the geometry from it on
 * each Apply. Since Apply starts from the template and not from the current geometry, repeated
 * resizing adds up no rounding errors.
 */
#include "shell/dialog_layout.h"

#include <QWidget>
#include <algorithm>

#include "shell/dialog_units.h"

// Keeps the pointer without owning the control, which must still exist at each later Apply.
void CDialogLayout::Place(QWidget* control, QRect rect, Anchor anchor, VAnchor vAnchor,
                          int thickness) {
  m_placements.push_back({control, rect, anchor, vAnchor, thickness});
}

QSize CDialogLayout::MinimumSize() const {
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  return {du.X(m_templateSize.width()), du.Y(m_templateSize.height())};
}

void CDialogLayout::Apply(QSize size) const {
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  const QSize minimum = MinimumSize();
  // A window below the template size counts as no extra space, so controls never shrink below
  // their template size.
  const int extraWidth = std::max(0, size.width() - minimum.width());
  const int extraHeight = std::max(0, size.height() - minimum.height());
  for (const Placement& placement : m_placements) {
    QRect rect = du.Rect(placement.rect.x(), placement.rect.y(), placement.rect.width(),
                         placement.rect.height());
    if (placement.anchor == Anchor::kStretch) rect.setWidth(rect.width() + extraWidth);
    if (placement.anchor == Anchor::kRight) rect.moveLeft(rect.left() + extraWidth);
    if (placement.vAnchor == VAnchor::kStretch) rect.setHeight(rect.height() + extraHeight);
    if (placement.vAnchor == VAnchor::kBottom) rect.moveTop(rect.top() + extraHeight);
    // Done after anchoring, so the bar is centred in the stretched or moved rectangle. With top
    // 100, height 20 and a 2-pixel bar, the middle is 110 and the bar starts at 109.
    if (placement.thickness > 0) {
      const int barHeight = std::max(2, du.Y(placement.thickness));
      const int middle = rect.top() + rect.height() / 2;
      rect = QRect(rect.left(), middle - barHeight / 2, rect.width(), barHeight);
    }
    placement.control->setGeometry(rect);
  }
}
