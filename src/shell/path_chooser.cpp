/*
 * Asks the user for files or a folder through a modal QFileDialog built afresh for each call.
 * Cancelling gives std::nullopt, which callers must tell apart from the empty string ChooseFolder
 * can return.
 */
#include "shell/path_chooser.h"

#include <QFileDialog>

std::optional<QString> CFileDialogChooser::ChooseFileToOpen(QWidget* owner,
                                                            const QString& defaultSuffix,
                                                            const QStringList& nameFilters) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist yet: the conversion reports a recording it cannot read.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setNameFilters(nameFilters);
  // The filters have to be set before one of them can be selected.
  if (!nameFilters.isEmpty()) dialog.selectNameFilter(nameFilters.first());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // An accepted dialog that names no file is treated as cancelled, which also keeps first() off an
  // empty list.
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

std::optional<QStringList> CFileDialogChooser::ChooseFilesToOpen(QWidget* owner,
                                                                 const QString& defaultSuffix,
                                                                 const QStringList& nameFilters) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Allows several files but, unlike the single choice above, only ones that exist.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // The start folder applies to this dialog alone and stays in force until SetStartFolder replaces
  // it.
  if (!m_startFolder.isEmpty()) dialog.setDirectory(m_startFolder);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setNameFilters(nameFilters);
  if (!nameFilters.isEmpty()) dialog.selectNameFilter(nameFilters.first());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files;
}

std::optional<QString> CFileDialogChooser::ChooseFolder(QWidget* owner) {
  QFileDialog dialog(owner);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  // Files are hidden, since only a folder can be picked.
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList folders = dialog.selectedFiles();
  // A confirmed choice without a file-system path empties the field.
  return folders.isEmpty() ? QString() : folders.first();
}
