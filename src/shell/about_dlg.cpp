/*
 * Builds the About box once, in its constructor, from positions given in dialog units. The same
 * template font is set on the dialog and used for the unit conversion, so the text and the
 * rectangles around it scale together. The child widgets belong to the dialog, which deletes them;
 * MakeLine returns its label just so the caller can name it.
 */
#include "shell/about_dlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "shell/dialog_units.h"

namespace {

QLabel* MakeLine(QWidget* parent, const CDialogUnits& du, const QString& text, QRect rect) {
  auto* label = new QLabel(text, parent);
  label->setProperty("id", -1);
  // Plain text keeps Qt from guessing at markup in the string.
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(du.Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(TemplateFont());
  setWindowTitle(QStringLiteral("About Mirovex"));
  const CDialogUnits du = CDialogUnits::FromFont(TemplateFont());
  // With a horizontal base of 6 pixels, 235 units give 235 * 6 / 4 = 352.5, rounded to 353.
  setFixedSize(du.X(235), du.Y(55));

  // An icon control takes the size of the standard icon, whatever its template box.
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setProperty("id", -1);
  icon->setPixmap(QIcon(QStringLiteral(":/icons/mirovex_32.png")).pixmap(32, 32));
  icon->setGeometry(du.X(11), du.Y(17), 32, 32);

  MakeLine(this, du, QStringLiteral("Mirovex, Version 1.0"), {40, 10, 119, 8})
      ->setObjectName(QStringLiteral("version"));
  MakeLine(this, du, QStringLiteral("Copyright (C) 2026 The Mirovex developers"), {40, 25, 119, 8})
      ->setObjectName(QStringLiteral("copyright"));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setProperty("id", 1);
  ok->setGeometry(du.Rect(178, 7, 50, 16));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
