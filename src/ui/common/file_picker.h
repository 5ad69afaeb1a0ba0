#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace qb {

// Where the screens ask the user for a file to open or a place to save one. Extensions are
// given without the dot ("qbak"). No value means the user cancelled.
class FilePicker {
 public:
  virtual ~FilePicker() = default;

  virtual std::optional<QString> openFile(QWidget* parent, QString title,
                                          QStringList extensions) = 0;
  virtual std::optional<QString> saveFile(QWidget* parent, QString title, QString suggestedName,
                                          QStringList extensions) = 0;
};

// The picker of the desktop: the platform's file dialogs (QFileDialog).
class QtFilePicker : public FilePicker {
 public:
  std::optional<QString> openFile(QWidget* parent, QString title, QStringList extensions) override;
  std::optional<QString> saveFile(QWidget* parent, QString title, QString suggestedName,
                                  QStringList extensions) override;

  // The picker screens use when they are given none.
  static FilePicker* shared();
};

// A picker that answers from a script, for tests: each call takes the next queued answer
// (std::nullopt = cancelled; an empty queue also cancels) and records what was asked.
class ScriptedFilePicker : public FilePicker {
 public:
  struct Request {
    bool save = false;
    QString title;
    QString suggestedName;
    QStringList extensions;
  };

  void answerOpen(std::optional<QString> path) { _opens.push_back(std::move(path)); }
  void answerSave(std::optional<QString> path) { _saves.push_back(std::move(path)); }
  const QList<Request>& requests() const { return _requests; }

  std::optional<QString> openFile(QWidget* parent, QString title, QStringList extensions) override;
  std::optional<QString> saveFile(QWidget* parent, QString title, QString suggestedName,
                                  QStringList extensions) override;

 private:
  QList<std::optional<QString>> _opens;
  QList<std::optional<QString>> _saves;
  QList<Request> _requests;
};

}  // namespace qb
