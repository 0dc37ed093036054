/*
 * Derives pixel base units from a font's metrics and scales template coordinates by them through
 * MulDiv.
 */
#include "shell/dialog_units.h"

#include <QFontMetrics>
#include <cstdint>
#include <cstdlib>

// The 64-bit product cannot overflow, but the result must fit an int. For -7 * 1 / 2, the
// magnitude is (7 + 1) / 2 = 4, giving -4. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = std::llabs(c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

CDialogUnits CDialogUnits::FromFont(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width over the 52 Latin letters, rounded, as dialog managers measure it.
  static const QString kLetters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Dividing by 26 gives twice the average, so adding 1 and halving rounds it: 338 pixels give 13,
  // then 7.
  const int baseX = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
  return CDialogUnits(baseX > 0 ? baseX : 1, metrics.height() > 0 ? metrics.height() : 1);
}

int CDialogUnits::X(int du) const {
  return MulDiv(du, m_nBaseX, 4);
}

int CDialogUnits::Y(int du) const {
  return MulDiv(du, m_nBaseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

QFont TemplateFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(9);
  return font;
}
