#include "ui/common/file_picker.h"

#include <QFileDialog>
#include <QPointer>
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

// Runs the dialog and deletes it. The dialog lives on the heap and is watched: its parent
// may be destroyed while it is open (and takes the dialog with it).
std::optional<QString> chosen(QFileDialog* made) {
  QPointer<QFileDialog> dialog(made);
  const int answer = dialog->exec();
  if (!dialog) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  delete dialog;
  if (answer != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
    return std::nullopt;
  }
  return files.first();
}

QString documentsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

std::optional<QString> QtFilePicker::openFile(QWidget* parent, QString title,
                                              QStringList extensions) {
  auto* dialog = new QFileDialog(parent, title, documentsFolder(), nameFilter(extensions));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  return chosen(dialog);
}

std::optional<QString> QtFilePicker::saveFile(QWidget* parent, QString title, QString suggestedName,
                                              QStringList extensions) {
  auto* dialog = new QFileDialog(parent, title, documentsFolder(), nameFilter(extensions));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // A name typed without the extension still gets it, so the file can be opened again.
  if (!extensions.isEmpty()) dialog->setDefaultSuffix(extensions.first());
  dialog->selectFile(suggestedName);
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
