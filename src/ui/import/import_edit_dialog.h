#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/json.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qb {

class ProductFormDialog;

// What the edit dialog answers: the row as edited, and whether "Save and next" was pressed.
struct ImportEditResult {
  Json row;
  bool next = false;
};

// The body of "Edit product": the row's issues, its review note and duplicate findings, the
// seven fields and the action. Shows each field's issue once a save has been refused.
class ImportEditForm : public QWidget {
  Q_OBJECT

 public:
  // The issues of a candidate row checked in the edited row's place.
  using IssueCheck = std::function<QStringList(const Json& candidate)>;

  ImportEditForm(Json row, IssueCheck check, QStringList categories, QWidget* parent = nullptr);

  // The row as the dialog would save it now.
  Json editedRow() const;
  QStringList issues() const;
  // The issue shown under the field labelled `label` ("" when none or not shown yet).
  QString fieldError(const QString& label) const;
  // Turns the field errors on when the edited row has issues; true when it can be saved.
  bool trySave();
  bool showsErrors() const { return _showErrors; }

  void useExisting(const Json& match);

 private:
  void _refresh();
  QLineEdit* _field(const QString& label) const;

  IssueCheck _check;
  Json _original;
  bool _included;
  QString _generatedSku;
  bool _showErrors = false;
  bool _confirmed = false;  // the user checked that this is a different product

  QLabel* _issues;
  std::vector<std::pair<QString, QLineEdit*>> _fields;  // label, field
  std::vector<std::pair<QString, QLabel*>> _errors;     // label, error line
  QComboBox* _category;
  QComboBox* _action;
  QCheckBox* _confirm = nullptr;
};

// Opens "Edit product" for `row` over the window of `context` and waits for it. Nothing when
// it was closed without saving.
QCoro::Task<std::optional<ImportEditResult>> editImportRow(QWidget* context, Json row,
                                                           ImportEditForm::IssueCheck check,
                                                           QStringList categories);

}  // namespace qb
