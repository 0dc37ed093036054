#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

// Places controls where a dialog template puts them, in dialog units of the template
// font, and lets each follow a window made wider or taller than the template: kept at
// its left or top, stretched, or moved with the right or bottom edge.
class CDialogLayout {
 public:
  enum class Anchor { kLeft, kStretch, kRight };
  enum class VAnchor { kTop, kStretch, kBottom };

  explicit CDialogLayout(QSize templateSize) : m_templateSize(templateSize) {}

  // `thickness` (dialog units, 0 for none) makes the control a bar of that height,
  // centred in its rectangle and never thinner than two pixels.
  void Place(QWidget* control, QRect rect, Anchor anchor, VAnchor vAnchor = VAnchor::kTop,
             int thickness = 0);

  // The smallest size the window may have: the template's, in pixels.
  QSize MinimumSize() const;
  // Gives every control placed its geometry for a window of `size` pixels.
  void Apply(QSize size) const;

 private:
  struct Placement {
    QWidget* control;
    QRect rect;
    Anchor anchor;
    VAnchor vAnchor;
    int thickness;
  };

  QSize m_templateSize;
  std::vector<Placement> m_placements;
};
