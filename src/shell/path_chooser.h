#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The file dialog and the folder browser, behind one seam so that tests can answer
// or cancel them. Every call is modal to `owner`; std::nullopt means cancelled.
class IPathChooser {
 public:
  virtual ~IPathChooser() = default;

  // A file to open. `nameFilters` are shown in order, the first one preselected;
  // `defaultSuffix` is added to a typed name without one.
  virtual std::optional<QString> ChooseFileToOpen(QWidget* owner, const QString& defaultSuffix,
                                                  const QStringList& nameFilters) = 0;
  // Several files to open at once, in the order chosen; by default the one file above.
  virtual std::optional<QStringList> ChooseFilesToOpen(QWidget* owner, const QString& defaultSuffix,
                                                       const QStringList& nameFilters) {
    if (auto file = ChooseFileToOpen(owner, defaultSuffix, nameFilters)) return QStringList{*file};
    return std::nullopt;
  }
  // A file-system folder.
  virtual std::optional<QString> ChooseFolder(QWidget* owner) = 0;
  // Where the next file dialog opens; empty: where the dialog likes.
  virtual void SetStartFolder(const QString& /*folder*/) {}
};

// The real choosers, built on QFileDialog.
class CFileDialogChooser : public IPathChooser {
 public:
  std::optional<QString> ChooseFileToOpen(QWidget* owner, const QString& defaultSuffix,
                                          const QStringList& nameFilters) override;
  std::optional<QStringList> ChooseFilesToOpen(QWidget* owner, const QString& defaultSuffix,
                                               const QStringList& nameFilters) override;
  std::optional<QString> ChooseFolder(QWidget* owner) override;
  void SetStartFolder(const QString& folder) override { m_startFolder = folder; }

 private:
  QString m_startFolder;
};
