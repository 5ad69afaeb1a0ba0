#include "ui/common/file_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace qb {

namespace {

// "Files (*.qbak *.csv)"; no restriction when no extension is given.
QString nameFilter(const QStringList& extensions) {
  if (extensions.isEmpty()) return QStringLiteral("All files (*)");
  QStringList patterns;
  for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
  return QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::optional<QString> chosen(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  return files.first();
}

QString documentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

std::optional<QString> QtFilePicker::openFile(QWidget* parent, QString title,
                                              QStringList extensions) {
  QFileDialog dialog(parent, title, documentsFolder(), nameFilter(extensions));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  return chosen(dialog);
}

std::optional<QString> QtFilePicker::saveFile(QWidget* parent, QString title, QString suggestedName,
                                              QStringList extensions) {
  QFileDialog dialog(parent, title, documentsFolder(), nameFilter(extensions));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without the extension still gets it, so the file can be opened again.
  if (!extensions.isEmpty()) dialog.setDefaultSuffix(extensions.first());
  dialog.selectFile(suggestedName);
  return chosen(dialog);
}

FilePicker* QtFilePicker::shared() {
  static QtFilePicker picker;
  return &picker;
}

std::optional<QString> ScriptedFilePicker::openFile(QWidget*, QString title,
                                                    QStringList extensions) {
  _requests.push_back(
      {.save = false, .title = title, .suggestedName = {}, .extensions = extensions});
  if (_opens.isEmpty()) return std::nullopt;
  return _opens.takeFirst();
}

std::optional<QString> ScriptedFilePicker::saveFile(QWidget*, QString title, QString suggestedName,
                                                    QStringList extensions) {
  _requests.push_back(
      {.save = true, .title = title, .suggestedName = suggestedName, .extensions = extensions});
  if (_saves.isEmpty()) return std::nullopt;
  return _saves.takeFirst();
}

}  // namespace qb
