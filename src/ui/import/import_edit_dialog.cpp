/*
 * Builds the "Edit product" form for one import row and runs it as a dialog. ImportEditForm copies
 * values out of the original JSON row into line edits and combo boxes. editedRow() folds them back
 * into a new row, carrying selected review keys and tracking columns that are still missing. Every
 * edit calls _refresh(), which runs the issue check on editedRow() and shows the issue list;
 * per-field error lines appear only after trySave() has been refused once. editImportRow wraps the
 * form in a ProductFormDialog whose two save buttons finish it only when trySave() succeeds.
 */
#include "ui/import/import_edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <any>

#include "models/coercion.h"
#include "offline/offline_workspace.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/import/import_review.h"

namespace qb {

namespace {

// One editable field: its row key, its caption, the label its issues begin with (matched by
// _refresh and _field), optional help text, and whether it takes a number.
struct FieldSpec {
  const char* key;
  const char* label;  // as shown
  const char* issueLabel;
  const char* help;
  bool number;
};

// The order matters: the constructor pairs blocks 1-2, 3-4 and 5-6, and editedRow reads _fields by
// the same positions.
constexpr FieldSpec kFields[] = {
    {"name", "Product name", "Product name", nullptr, false},
    {"sku", "SKU (optional)", "SKU", nullptr, false},
    {"category", "Category", "Category", nullptr, false},
    {"selling_price", "Selling price", "Selling price", "Price you charge customers.", true},
    {"cost_price", "Cost price", "Cost price", "What you pay your supplier.", true},
    {"stock_quantity", "Quantity", "Quantity", nullptr, true},
    {"stock_capacity", "Capacity", "Capacity", nullptr, true},
};

// An empty string when the key is not present, else the value's text form.
QString text(const Json& row, const char* key) {
  const Json& value = detail::member(row, key);
  return detail::present(value) ? detail::textForm(value) : QString();
}

QLabel* plainLabel(const QString& value, const char* name, QWidget* parent = nullptr) {
  auto* label = new QLabel(value, parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

void colour(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Confirmed only when a token exists and the stored acknowledgement equals it, so an
// acknowledgement left over from a different token reads as unconfirmed.
bool confirmedIn(const Json& row) {
  const Json& token = detail::member(row, "duplicate_token");
  return detail::present(token) && detail::member(row, "duplicate_ack") == token;
}

}  // namespace

// The row counts as included unless its action, trimmed, is "skip". The ITEM- SKU is made once per
// form and used by editedRow whenever the SKU field is left empty.
ImportEditForm::ImportEditForm(Json row, IssueCheck check, QStringList categories, QWidget* parent)
    : QWidget(parent),
      _check(std::move(check)),
      _original(std::move(row)),
      _included(text(_original, "action").trimmed() != QLatin1String("skip")),
      _generatedSku(QStringLiteral("ITEM-") + operationId().toUpper()),
      _confirmed(confirmedIn(_original)) {
  setObjectName(QStringLiteral("importEditForm"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(10);

  // _refresh fills this label and hides it while there are no issues.
  _issues = plainLabel({}, "editIssues");
  colour(_issues, Theme::colors().error);
  column->addWidget(_issues);

  const QString note = text(_original, "review_note").trimmed();
  if (!note.isEmpty()) column->addWidget(plainLabel(note, "editNote"));

  const Json& matches = detail::member(_original, "duplicate_matches");
  if (matches.is_array() && !matches.empty()) {
    auto* heading = plainLabel(QStringLiteral("Possible duplicate products"), "duplicatesTitle");
    heading->setFont(Theme::font(14, QFont::Bold));
    column->addWidget(heading);
    bool anyExact = false;
    int number = 0;
    for (const Json& match : matches) {
      ++number;
      const Json& row = detail::member(match, "row");
      // A match without a "row" member is existing inventory; one with it is another import row,
      // shown by that value.
      const bool existing = !detail::present(row);
      if (detail::member(match, "exact") == Json(true)) anyExact = true;
      auto* line = new QHBoxLayout;
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      auto* name = plainLabel(text(match, "name"), "matchName");
      name->setFont(Theme::font(14, QFont::Medium));
      const QString origin = existing ? QStringLiteral("Existing inventory")
                                      : QStringLiteral("Import row ") + detail::textForm(row);
      auto* detailLine =
          plainLabel(text(match, "sku") + QStringLiteral(" · ") + origin, "matchDetail");
      colour(detailLine, Theme::colors().onSurfaceVariant);
      texts->addWidget(name);
      texts->addWidget(detailLine);
      line->addLayout(texts, 1);
      if (existing) {
        auto* use = new QPushButton(QStringLiteral("Use existing"));
        use->setObjectName(QStringLiteral("useExisting-%1").arg(number));
        use->setAccessibleName(QStringLiteral("Use existing ") + text(match, "name"));
        Theme::setButtonVariant(use, ButtonVariant::Outlined);
        // The match is captured by value, so the button keeps its own copy of the match data.
        connect(use, &QPushButton::clicked, this, [this, match] { useExisting(match); });
        line->addWidget(use);
      }
      column->addLayout(line);
    }
    auto* advice = plainLabel(
        QStringLiteral("Uncheck a duplicate in the list, or use the existing SKU and choose "
                       "update. Updating replaces its quantity with the reviewed count; it does "
                       "not add to stock."),
        "duplicateAdvice");
    colour(advice, Theme::colors().onSurfaceVariant);
    column->addWidget(advice);
    // The checkbox appears only when no match is exact. With an exact match _confirm stays null
    // and _confirmed keeps the value read from the row.
    if (!anyExact) {
      _confirm = new QCheckBox(QStringLiteral("I checked: this is a different product"));
      _confirm->setObjectName(QStringLiteral("confirmDifferent"));
      _confirm->setAccessibleName(_confirm->text());
      _confirm->setChecked(_confirmed);
      connect(_confirm, &QCheckBox::toggled, this, [this](bool checked) {
        _confirmed = checked;
        // Re-running the check lets the checker see the duplicate_ack that editedRow now adds or
        // drops.
        _refresh();
      });
      column->addWidget(_confirm);
    }
  }

  // The fields; the two price fields and the two counts stand in pairs.
  std::vector<QWidget*> blocks;
  for (const FieldSpec& entry : kFields) {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = plainLabel(QString::fromLatin1(entry.label), "caption");
    caption->setFont(Theme::font(12, QFont::Medium));
    QLineEdit* field = nullptr;
    QWidget* control = nullptr;
    if (QLatin1String(entry.key) == QLatin1String("category")) {
      _category = new QComboBox;
      _category->setObjectName(QStringLiteral("field-category"));
      _category->setEditable(true);
      // NoInsert keeps typed categories out of the drop-down list; the typed text is still read
      // through the line edit.
      _category->setInsertPolicy(QComboBox::NoInsert);
      _category->addItems(categories);
      _category->completer()->setCaseSensitivity(Qt::CaseInsensitive);
      _category->setCurrentText(text(_original, "category"));
      // The combo's line edit goes into _fields, so editedRow and textChanged treat the category
      // like the other fields.
      field = _category->lineEdit();
      control = _category;
    } else {
      field = new QLineEdit(text(_original, entry.key));
      field->setObjectName(QStringLiteral("field-") + QLatin1String(entry.key));
      if (entry.number) field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      control = field;
    }
    control->setAccessibleName(QString::fromLatin1(entry.label));
    field->setAccessibleName(QString::fromLatin1(entry.label));
    caption->setBuddy(control);
    connect(field, &QLineEdit::textChanged, this, [this] { _refresh(); });
    layout->addWidget(caption);
    layout->addWidget(control);
    if (entry.help) {
      auto* help = plainLabel(QString::fromLatin1(entry.help), "help");
      help->setFont(Theme::font(12));
      colour(help, Theme::colors().onSurfaceVariant);
      layout->addWidget(help);
    }
    auto* error = plainLabel({}, "fieldError");
    error->setFont(Theme::font(12));
    colour(error, Theme::colors().error);
    error->hide();
    layout->addWidget(error);
    layout->addStretch(1);  // the two fields of a pair line up at the top
    // _fields and _errors are filled in kFields order, which editedRow's indexing depends on.
    _fields.emplace_back(QString::fromLatin1(entry.issueLabel), field);
    _errors.emplace_back(QString::fromLatin1(entry.issueLabel), error);
    blocks.push_back(block);
  }
  // The product name stands alone; the rest pair SKU with category, the two prices and the two
  // counts.
  column->addWidget(blocks[0]);
  column->addWidget(new FormFieldPair(blocks[1], blocks[2]));
  column->addWidget(new FormFieldPair(blocks[3], blocks[4]));
  column->addWidget(new FormFieldPair(blocks[5], blocks[6]));

  auto* actionCaption = plainLabel(QStringLiteral("Action"), "caption");
  actionCaption->setFont(Theme::font(12, QFont::Medium));
  _action = new QComboBox;
  _action->setObjectName(QStringLiteral("field-action"));
  _action->setAccessibleName(QStringLiteral("Action"));
  _action->addItem(QStringLiteral("Add new product"), QStringLiteral("create"));
  _action->addItem(QStringLiteral("Update existing product"), QStringLiteral("update"));
  QString chosen = text(_original, "action");
  // A skipped row shows the action it had before it was skipped, defaulting to create.
  if (!_included) {
    const QString previous = text(_original, "_previous_action");
    chosen = previous.isEmpty() ? QStringLiteral("create") : previous;
  }
  // Any value other than "update" selects create.
  _action->setCurrentIndex(chosen == QLatin1String("update") ? 1 : 0);
  actionCaption->setBuddy(_action);
  connect(_action, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
  column->addWidget(actionCaption);
  column->addWidget(_action);
  column->addStretch(1);
  // The first refresh shows the row's issues at once; field errors stay hidden until a save is
  // refused.
  _refresh();
}

// A linear search by issue label; returns null for an unknown label.
QLineEdit* ImportEditForm::_field(const QString& label) const {
  for (const auto& [name, field] : _fields) {
    if (name == label) return field;
  }
  return nullptr;
}

Json ImportEditForm::editedRow() const {
  Json row = Json::object();
  // Walks kFields and _fields in parallel. Every value, numbers included, is written as a trimmed
  // string.
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    QString value = _fields[i].second->text().trimmed();
    if (QLatin1String(kFields[i].key) == QLatin1String("sku") && value.isEmpty()) {
      value = _generatedSku;
    }
    row[kFields[i].key] = value.toStdString();
  }
  const std::string chosen = _action->currentData().toString().toStdString();
  // Whether the row is included is fixed at construction. A skipped row stays "skip" and keeps the
  // combo's choice under _previous_action for the next edit.
  if (_included) {
    row["action"] = chosen;
  } else {
    row["action"] = "skip";
    row["_previous_action"] = chosen;
  }
  // Absent values and empty arrays are left out of the edited row.
  for (const char* key : {"review_note", "duplicate_matches", "duplicate_token"}) {
    const Json& value = detail::member(_original, key);
    if (!detail::present(value)) continue;
    if (value.is_array() && value.empty()) continue;
    row[key] = value;
  }
  // duplicate_ack copies the token only while confirmed; otherwise it is left out, which withdraws
  // any earlier acknowledgement.
  if (_confirmed && row.contains("duplicate_token")) row["duplicate_ack"] = row["duplicate_token"];
  // A field the file had no column for stays out of an update unless the user typed a value.
  const Json& missing = detail::member(_original, "missing_columns");
  if (missing.is_array()) {
    Json still = Json::array();
    for (const Json& key : missing) {
      const std::string name = detail::textForm(key).toStdString();
      // A column stays listed while the edited field's text form equals the original's, so only a
      // changed value takes it off the list and into the update.
      if (detail::textForm(detail::member(row, name.c_str())) ==
          detail::textForm(detail::member(_original, name.c_str()))) {
        still.push_back(key);
      }
    }
    if (!still.empty()) row["missing_columns"] = std::move(still);
  }
  return row;
}

QStringList ImportEditForm::issues() const {
  const Json row = editedRow();
  // Uses the supplied check when one is given, else ImportReview::ownIssues on this row alone.
  return _check ? _check(row) : ImportReview::ownIssues(row);
}

QString ImportEditForm::fieldError(const QString& label) const {
  for (const auto& [name, error] : _errors) {
    if (name == label) return error->text();
  }
  return {};
}

bool ImportEditForm::trySave() {
  // With no issues, it returns true without changing what is shown.
  if (issues().isEmpty()) return true;
  _showErrors = true;
  _refresh();
  return false;
}

void ImportEditForm::useExisting(const Json& match) {
  // Both setText calls fire textChanged, so _refresh already runs during these steps. The final
  // call covers the action and checkbox changes.
  _field(QStringLiteral("SKU"))->setText(text(match, "sku"));
  _field(QStringLiteral("Product name"))->setText(text(match, "name"));
  _action->setCurrentIndex(1);
  // Choosing the existing product withdraws any "different product" confirmation.
  _confirmed = false;
  if (_confirm) _confirm->setChecked(false);
  _refresh();
}

void ImportEditForm::_refresh() {
  const QStringList current = issues();
  _issues->setText(current.join(QLatin1Char('\n')));
  _issues->setVisible(!current.isEmpty());
  for (const auto& [label, error] : _errors) {
    QString shown;
    if (_showErrors) {
      for (const QString& issue : current) {
        // An issue belongs to a field when it begins with the field's label and a space. For
        // example, an issue starting "Cost price " goes under Cost price; only the first such
        // issue is shown.
        if (issue.startsWith(label + QLatin1Char(' '))) {
          shown = issue;
          break;
        }
      }
    }
    error->setText(shown);
    error->setVisible(!shown.isEmpty());
  }
}

QCoro::Task<std::optional<ImportEditResult>> editImportRow(QWidget* context, Json row,
                                                           ImportEditForm::IssueCheck check,
                                                           QStringList categories) {
  // The builder captures row, check and categories by value, so each dialog it builds gets its own
  // form from the same data.
  DialogBuilder build = [row, check, categories]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(QStringLiteral("Edit product"));
    dialog->setObjectName(QStringLiteral("importEditDialog"));
    dialog->setLeadingIcon(QStringLiteral("edit"));
    auto* form = new ImportEditForm(row, check, categories);
    dialog->setBody(form);
    // Closing the dialog dismisses it without a result.
    dialog->setOnClose([dialog] { dialog->dismiss(); });
    QPushButton* next = dialog->addButton(QStringLiteral("Save and next"), ButtonVariant::Outlined);
    next->setObjectName(QStringLiteral("saveAndNext"));
    QPushButton* save = dialog->addButton(QStringLiteral("Save changes"), ButtonVariant::Filled);
    save->setObjectName(QStringLiteral("saveChanges"));
    save->setDefault(true);
    // A refused save keeps the dialog open with field errors now shown. A successful one finishes
    // with the edited row and whether "Save and next" was the button.
    auto finish = [dialog, form](bool toNext) {
      if (form->trySave()) dialog->finishWith(ImportEditResult{form->editedRow(), toNext});
    };
    QObject::connect(next, &QPushButton::clicked, dialog, [finish] { finish(true); });
    QObject::connect(save, &QPushButton::clicked, dialog, [finish] { finish(false); });
    return dialog;
  };
  std::optional<ImportEditResult> result =
      co_await showAppFormDialog<ImportEditResult>(context, std::move(build));
  co_return result;
}

}  // namespace qb
