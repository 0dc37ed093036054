#pragma once

#include <QFont>
#include <QRect>

// Converts dialog-template units to pixels with the base units of the template font:
// a horizontal unit is a quarter of the average character width, a vertical unit an
// eighth of the character height.
class CDialogUnits {
 public:
  CDialogUnits(int baseX, int baseY) : m_nBaseX(baseX), m_nBaseY(baseY) {}
  static CDialogUnits FromFont(const QFont& font);

  int X(int du) const;
  int Y(int du) const;
  QRect Rect(int x, int y, int width, int height) const;

  int BaseX() const { return m_nBaseX; }
  int BaseY() const { return m_nBaseY; }

 private:
  int m_nBaseX;
  int m_nBaseY;
};

// The font dialog templates are designed in: 9-point "Tahoma" (or the face the font
// configuration puts in its place).
QFont TemplateFont();

// a * b / c rounded half away from zero, as dialog-rectangle mapping rounds.
int MulDiv(int a, int b, int c);
