/*
 * Builds the inventory's "Add product" and "Update product" dialogs and runs their saves as
 * coroutines. Each dialog is made inside a DialogBuilder and shown through showAppFormDialog. Its
 * main button reads the typed numbers and marks every refused field. It then asks
 * confirmBelowCost, and only after that hands the entries to StockStore (createProduct or
 * updateProductLive). After each co_await, widgets are touched only if a QPointer shows the dialog
 * still exists. The edit dialog keeps its widgets and a saving flag in a shared EditForm, so the
 * save button, Escape and the close control all see one state.
 */
#include "ui/inventory/product_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "api/errors.h"
#include "models/formatting.h"
#include "rules/money.h"
#include "rules/typed_number.h"
#include "store/stock_store.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/inventory/affix_field.h"
#include "ui/inventory/category_field.h"
#include "ui/inventory/form_field.h"

namespace qb {

namespace {

// The limit saveEdit checks against the name's code point count, and the counter shown under the
// edit dialog's name field.
constexpr int kMaxName = 190;
// Upper bounds checked by priceError and typedCost; a typed value above them is refused with the
// field's message.
constexpr double kMaxPrice = 999999999999.99;
constexpr double kMaxCost = 100000000;

// Names the given edit, or a new QLineEdit, so it can be found by object name; the edit dialog
// passes its AffixField here so it carries the same name as the create dialog's plain edit.
QLineEdit* textEdit(const char* name, QLineEdit* edit = nullptr) {
  if (!edit) edit = new QLineEdit;
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// Stacks the fields with no outer margins and 16 px between them; the returned widget is handed to
// the dialog through setBody.
QWidget* column(std::initializer_list<QWidget*> fields) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  for (QWidget* field : fields) layout->addWidget(field);
  return body;
}

// Enter in any of the fields presses the dialog's main button.
void enterPresses(QPushButton* button, std::initializer_list<QLineEdit*> edits) {
  for (QLineEdit* edit : edits) {
    // The button is the connection's context, so the lambda runs only while it exists; a disabled
    // button (for instance during a save) ignores Enter.
    QObject::connect(edit, &QLineEdit::returnPressed, button, [button] {
      if (button->isEnabled()) button->click();
    });
  }
}

const QString kPriceMessage = QStringLiteral("Enter a valid selling price.");
const QString kQuantityMessage = QStringLiteral("Enter a valid whole quantity.");

// Why a typed selling price cannot be saved, or nothing. A price that rounds to no pesewa
// would sell the product for nothing.
QString priceError(const std::optional<double>& price) {
  // No reading (text that is not a number), a negative value or one above kMaxPrice all get the
  // same message.
  if (!price || *price < 0 || *price > kMaxPrice) return kPriceMessage;
  // llround rounds half away from zero: 0.004 gives 0.4, which rounds to 0 and is refused, while
  // 0.005 gives 0.5, which rounds to 1 pesewa and is accepted.
  if (std::llround(*price * 100) < 1) return QStringLiteral("Enter a selling price above GH₵0.00.");
  return {};
}

const QString kCostMessage = QStringLiteral("Enter a valid cost price.");

// The typed cost price: an empty field is no cost yet (0).
std::optional<double> typedCost(const QString& text) {
  // Blank or spaces-only text counts as 0, so a product can be saved before its cost is known; any
  // other text must read as a number in 0..kMaxCost, else nullopt marks it refused.
  if (text.trimmed().isEmpty()) return 0.0;
  const std::optional<double> cost = rules::readTypedNumber(text);
  if (!cost || *cost < 0 || *cost > kMaxCost) return std::nullopt;
  return cost;
}

// Shared by both dialogs, so the cost field gets the same object name, input hint and note in
// each.
FormField* costField(QLineEdit* edit) {
  edit->setObjectName(QStringLiteral("costEdit"));
  edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* field = new FormField(QStringLiteral("Cost price"), edit);
  field->addNote(QStringLiteral("What you pay your supplier."));
  return field;
}

// Selling below cost loses money on every unit: the user says so once more before saving.
// Compared in pesewas, as the engine stores both prices.
QCoro::Task<bool> confirmBelowCost(QPointer<QWidget> context, double sellingPrice,
                                   double costPrice) {
  // For example 9.99 against 10.00 gives 999 against 1000, so the question is asked and shows a
  // loss of 0.01 per unit; equal prices pass without asking.
  const std::int64_t selling = rules::roundedMinorUnits(sellingPrice);
  const std::int64_t cost = rules::roundedMinorUnits(costPrice);
  // A context already gone answers yes without asking; both callers check their own dialog after
  // the await and stop if it is gone.
  if (!context || selling >= cost) co_return true;
  DialogBuilder build = [selling, cost]() {
    auto* dialog = new ProductFormDialog(QStringLiteral("Sell below cost?"));
    dialog->setObjectName(QStringLiteral("belowCostConfirmation"));
    dialog->setLeadingIcon(QStringLiteral("warning"));
    dialog->setMaximumHeight(300);
    auto* text = new QLabel(
        QStringLiteral("The selling price %1 is below the cost price %2: each "
                       "unit sold loses %3.")
            .arg(money(selling / 100.0), money(cost / 100.0), money((cost - selling) / 100.0)));
    text->setObjectName(QStringLiteral("belowCostText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->setBody(text);
    dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    QPushButton* keep = dialog->addButton(QStringLiteral("Save anyway"));
    keep->setObjectName(QStringLiteral("saveBelowCost"));
    // Cancel only dismisses, so the shown dialog yields no value; value_or below turns that, like
    // closing the dialog, into no.
    QObject::connect(dialog->cancelButton(), &QAbstractButton::clicked, dialog,
                     [dialog] { dialog->dismiss(); });
    QObject::connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->finishWith(true); });
    return dialog;
  };
  auto shown = showAppFormDialog<bool>(context, std::move(build));
  const std::optional<bool> answer = co_await std::move(shown);
  co_return answer.value_or(false);
}

bool quantityValid(const std::optional<qint64>& quantity) {
  return quantity && *quantity >= 0 && static_cast<quint64>(*quantity) <= kMaxDialogQuantity;
}

// The create dialog's save: the dialog stays open with its entries when the store refuses.
QCoro::Task<void> addProduct(QPointer<ProductFormDialog> dialog, QPointer<StockStore> store,
                             Json product) {
  // The button is found by the object name buildCreateDialog gave it. It is disabled so a second
  // press cannot start another save while this one waits.
  auto* button = dialog->findChild<QPushButton*>(QStringLiteral("addProductButton"));
  button->setEnabled(false);
  auto confirming = confirmBelowCost(dialog.data(), product["selling_price"].get<double>(),
                                     product["cost_price"].get<double>());
  const bool confirmed = co_await std::move(confirming);
  // The dialog may have closed and been deleted during the question; `button` is its child, so
  // nothing is touched once the guard is null.
  if (!dialog) co_return;
  // A refusal, or a store that has gone away, gives the button back and keeps every entry.
  if (!confirmed || !store) {
    button->setEnabled(true);
    co_return;
  }
  QString failure;
  try {
    auto creating = store->createProduct(std::move(product));
    co_await std::move(creating);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (!dialog) co_return;
  button->setEnabled(true);
  if (!failure.isEmpty()) {
    Notice::show(dialog, failure);
    co_return;
  }
  Notice::show(dialog, QStringLiteral("Product added to the live catalog."));
  dialog->finishWith(true);
}

// The builder calls this only after checking that the store still exists, which the categories()
// call below relies on.
ProductFormDialog* buildCreateDialog(QPointer<StockStore> store) {
  auto* dialog = new ProductFormDialog(QStringLiteral("Add product"));
  dialog->setObjectName(QStringLiteral("addProductDialog"));
  dialog->setLeadingIcon(QStringLiteral("add_box"));
  // Closing dismisses without a value, so the awaiting showAppFormDialog gets no answer.
  dialog->setOnClose([dialog] { dialog->dismiss(); });

  auto* sku = new FormField(QStringLiteral("SKU (optional)"), textEdit("skuEdit"));
  sku->addNote(QStringLiteral("Leave blank to generate a code automatically."));
  auto* name = new FormField(QStringLiteral("Product name"), textEdit("nameEdit"));
  auto* category = new CategoryField(store->categories());
  auto* priceEdit = textEdit("priceEdit");
  priceEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  auto* price = new FormField(QStringLiteral("Selling price"), priceEdit);
  // Beside the cost price's line, so the two fields stand level.
  price->addNote(QStringLiteral("Price you charge customers."));
  auto* costEdit = new QLineEdit;
  auto* cost = costField(costEdit);
  auto* stockEdit = textEdit("openingStockEdit");
  stockEdit->setInputMethodHints(Qt::ImhDigitsOnly);
  auto* stock = new FormField(QStringLiteral("Opening stock"), stockEdit);
  dialog->setBody(column({sku, name, category, new FormFieldPair(price, cost), stock}));

  QPushButton* add = dialog->addButton(QStringLiteral("Add product"));
  add->setObjectName(QStringLiteral("addProductButton"));
  add->setDefault(true);
  focusWhenOpened(sku->edit());
  enterPresses(add, {sku->edit(), name->edit(), priceEdit, costEdit, stockEdit});
  // addProduct gets this QPointer so it can tell whether the dialog was closed while it waited.
  QPointer<ProductFormDialog> guard(dialog);
  // The lambda copies raw pointers to the edits and fields; they are children of the dialog, which
  // is the connection's context, so they exist whenever it runs.
  QObject::connect(add, &QPushButton::clicked, dialog, [=] {
    if (!store) return;
    // The numbers are read here, so an unreadable one is refused instead of being sent as 0;
    // the engine or the service decides what a missing SKU, a name and a category may be.
    const std::optional<double> sellingPrice = rules::readTypedNumber(priceEdit->text());
    const QString stockText = stockEdit->text().trimmed();
    const std::optional<qint64> opening =
        stockText.isEmpty() ? std::optional<qint64>(0) : rules::readTypedWholeNumber(stockText);
    const std::optional<double> costPrice = typedCost(costEdit->text());
    price->setError(priceError(sellingPrice));
    cost->setError(costPrice ? QString() : kCostMessage);
    // All three errors are set before the single check below, so every bad field shows its message
    // at once.
    stock->setError(quantityValid(opening) ? QString() : kQuantityMessage);
    if (!price->error().isEmpty() || !cost->error().isEmpty() || !stock->error().isEmpty()) return;
    const qint64 quantity = *opening;
    Json product = Json::object();
    product["sku"] = sku->edit()->text().toStdString();
    product["name"] = name->edit()->text().toStdString();
    product["category"] = category->text().toStdString();
    product["selling_price"] = *sellingPrice;
    product["cost_price"] = *costPrice;
    product["stock_quantity"] = quantity;
    // Capacity is at least 100: an opening stock of 40 gives 100, one of 250 gives 250.
    product["stock_capacity"] = std::max<qint64>(quantity, 100);
    // Started and not awaited; the coroutine runs on its own and checks `guard` after each
    // suspension.
    addProduct(guard, store, std::move(product));
  });
  return dialog;
}

// What the edit dialog keeps while it is open.
struct EditForm {
  QPointer<ProductFormDialog> dialog;
  FormField* name = nullptr;
  CategoryField* category = nullptr;
  FormField* price = nullptr;
  FormField* cost = nullptr;
  FormField* quantity = nullptr;
  QLabel* failure = nullptr;
  QPushButton* save = nullptr;
  // True from the below-cost question until the store answers; a second save press, Escape and the
  // close control are ignored meanwhile.
  bool saving = false;
};

// Locks or unlocks every entry and the save button together, and swaps the button's label.
void setSaving(EditForm& form, bool saving) {
  form.saving = saving;
  form.name->edit()->setEnabled(!saving);
  form.category->setFieldEnabled(!saving);
  form.price->edit()->setEnabled(!saving);
  form.cost->edit()->setEnabled(!saving);
  form.quantity->edit()->setEnabled(!saving);
  form.save->setEnabled(!saving);
  form.save->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save changes"));
}

QCoro::Task<void> saveEdit(std::shared_ptr<EditForm> form, QPointer<StockStore> store,
                           Product product) {
  // A press during a running save does nothing, and so does one after the store has gone.
  if (form->saving || !store) co_return;
  const QString name = form->name->edit()->text().trimmed();
  const QString category = form->category->text().trimmed();

  QString nameError;
  if (name.isEmpty()) {
    nameError = QStringLiteral("Enter a product name.");
  } else if (name.toUcs4().size() > kMaxName) {
    nameError = QStringLiteral("Use at most 190 characters.");
  } else {
    // Names are compared trimmed and without regard to case against every other product the store
    // holds, so " Rice " clashes with "rice"; the product itself is skipped by id.
    for (const Product& other : store->products) {
      if (other.id != product.id && other.name.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
        nameError = QStringLiteral("Another product already uses this name.");
        break;
      }
    }
  }
  const std::optional<QString> categoryError = CategoryField::validate(category);
  const std::optional<double> price = rules::readTypedNumber(form->price->edit()->text());
  const QString priceMessage = priceError(price);
  const std::optional<double> cost = typedCost(form->cost->edit()->text());
  const std::optional<qint64> typedQuantity =
      rules::readTypedWholeNumber(form->quantity->edit()->text());
  const bool countValid = quantityValid(typedQuantity);

  form->name->setError(nameError);
  form->category->setErrorText(categoryError);
  form->price->setError(priceMessage);
  form->cost->setError(cost ? QString() : kCostMessage);
  form->quantity->setError(countValid ? QString() : kQuantityMessage);
  // Every check has run and every field has its message before this single return.
  if (!nameError.isEmpty() || categoryError || !priceMessage.isEmpty() || !cost || !countValid) {
    co_return;
  }
  // The count was just validated, so it is present and not negative here.
  const auto quantity = static_cast<quint64>(*typedQuantity);

  // Saving holds the dialog while the question is open, so a second press asks nothing.
  setSaving(*form, true);
  auto confirming = confirmBelowCost(form->dialog.data(), *price, *cost);
  const bool confirmed = co_await std::move(confirming);
  // The dialog may have closed while the question was open; the form's other widget pointers are
  // then left alone.
  if (!form->dialog) co_return;
  if (!confirmed || !store) {
    setSaving(*form, false);
    co_return;
  }
  // Hides any message left by an earlier failed save. The count below is capped at the int
  // maximum: the dialog's largest count, 4294967295, is sent as 2147483647.
  form->failure->hide();
  // The store counts in int: a larger count the dialog lets through still reaches the engine
  // as a count above its limit, which it refuses, instead of wrapping to a negative number.
  const int sent = static_cast<int>(
      std::min<quint64>(quantity, static_cast<quint64>(std::numeric_limits<int>::max())));
  QString failure;
  try {
    auto saving = store->updateProductLive(product, category, name, sent, *price, *cost);
    co_await std::move(saving);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  // Rechecked because the dialog may have closed while the store was saving.
  if (!form->dialog) co_return;
  setSaving(*form, false);
  if (failure.isEmpty()) {
    // Closing with true is what makes editProductDialog show "Product saved."
    form->dialog->finishWith(true);
    co_return;
  }
  // A failure is shown inside the dialog, with the entries kept and editable again.
  form->failure->setText(failure);
  form->failure->show();
}

// Fills the shared form that saveEdit and the close handlers read; `product` supplies the starting
// values and, through its id, the name check.
ProductFormDialog* buildEditDialog(std::shared_ptr<EditForm> form, QPointer<StockStore> store,
                                   const Product& product) {
  auto* dialog = new ProductFormDialog(QStringLiteral("Update product"));
  dialog->setObjectName(QStringLiteral("editProductDialog"));
  dialog->setLeadingIcon(QStringLiteral("edit"));
  form->dialog = dialog;
  // The close control is ignored during a save, so a running save is not cut off by it.
  dialog->setOnClose([form] {
    if (!form->saving && form->dialog) form->dialog->dismiss();
  });
  // Escape leaves like the close control, but never while saving.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
  // WidgetWithChildrenShortcut makes Escape act only while focus is inside this dialog.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, dialog, [form] {
    if (!form->saving && form->dialog) form->dialog->dismiss();
  });

  form->name = new FormField(QStringLiteral("Product name"), textEdit("nameEdit"));
  form->name->edit()->setText(product.name);
  form->name->showCounter(kMaxName);
  QLabel* sku = form->name->addNote(product.sku);
  sku->setObjectName(QStringLiteral("skuNote"));

  QStringList categories = store->categories();
  // The store's "all items" entry is removed before sorting, so it is not offered as a category
  // for a product.
  categories.removeAll(StockStore::kAllItems);
  categories.sort();
  form->category = new CategoryField(categories);
  form->category->setText(product.category);

  // Typing is not filtered: a filter that drops "," turns "12,50" into 1250. What was typed
  // is read, or refused, when the changes are saved.
  auto* priceEdit = new AffixField(QStringLiteral("GH₵ "), QString());
  priceEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  form->price = new FormField(QStringLiteral("Selling price"), textEdit("priceEdit", priceEdit));
  form->price->addNote(QStringLiteral("Price you charge customers."));
  // Prices start with two decimals, for example 12.5 shows as 12.50.
  priceEdit->setText(QString::number(product.sellingPrice, 'f', 2));

  auto* costEdit = new AffixField(QStringLiteral("GH₵ "), QString());
  form->cost = costField(costEdit);
  costEdit->setText(QString::number(product.costPrice, 'f', 2));

  auto* quantityEdit = new AffixField(QString(), QStringLiteral("units"));
  quantityEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  form->quantity =
      new FormField(QStringLiteral("Quantity in stock"), textEdit("quantityEdit", quantityEdit));
  quantityEdit->setText(QString::number(product.stockQuantity));

  // The label takes the theme's error colour and stays hidden until a save fails.
  form->failure = new QLabel;
  form->failure->setObjectName(QStringLiteral("saveFailure"));
  form->failure->setTextFormat(Qt::PlainText);
  form->failure->setWordWrap(true);
  QPalette palette = form->failure->palette();
  palette.setColor(QPalette::WindowText, Theme::colors().error);
  form->failure->setPalette(palette);
  form->failure->hide();

  dialog->setBody(column({form->name, form->category, new FormFieldPair(form->price, form->cost),
                          form->quantity, form->failure}));
  form->save = dialog->addButton(QStringLiteral("Save changes"));
  form->save->setObjectName(QStringLiteral("saveButton"));
  focusWhenOpened(form->name->edit());
  enterPresses(form->save, {form->name->edit(), priceEdit, costEdit, quantityEdit});
  // The product is copied into the lambda, so each press saves against the product the dialog was
  // opened for.
  QObject::connect(form->save, &QPushButton::clicked, dialog,
                   [form, store, product] { saveEdit(form, store, product); });
  return dialog;
}

}  // namespace

// Returns before the dialog is shown: `run` is started and not awaited. The lambda captures
// nothing, so its coroutine keeps only its own parameter copies, which stay valid after the lambda
// object is gone.
void showProductDialog(QWidget* context, StockStore* store) {
  if (!context || !store) return;
  auto run = [](QPointer<QWidget> context, QPointer<StockStore> store) -> QCoro::Task<void> {
    DialogBuilder build = [store]() -> ProductFormDialog* {
      // A store that went away before the dialog was built gives no dialog.
      if (!store) return nullptr;
      return buildCreateDialog(store);
    };
    auto shown = showAppFormDialog<bool>(context, std::move(build));
    co_await std::move(shown);
  };
  run(context, store);
}

QCoro::Task<void> editProductDialog(QWidget* context, StockStore* store, Product product) {
  // Without the right to manage, no dialog is shown and the task completes at once.
  if (!context || !store || !store->canManage()) co_return;
  QPointer<QWidget> caller(context);
  QPointer<StockStore> guard(store);
  auto form = std::make_shared<EditForm>();
  DialogBuilder build = [form, guard, product]() -> ProductFormDialog* {
    if (!guard) return nullptr;
    return buildEditDialog(form, guard, product);
  };
  auto shown = showAppFormDialog<bool>(context, std::move(build), false);
  // Completes when the dialog closes; a close without a result gives no value, which counts as not
  // saved.
  const std::optional<bool> saved = co_await std::move(shown);
  // The caller is checked because it may have been deleted while the dialog was open.
  if (saved.value_or(false) && caller) Notice::show(caller, QStringLiteral("Product saved."));
}

}  // namespace qb
