/*
 * Runs the barcode-label print flow for a list of products. labelItems turns products into label
 * entries. It skips products without a SKU and those whose label count comes to zero.
 * printProductLabels asks for a layout and a quantity in a form dialog and can first save SKU-less
 * products through the store so they receive a SKU. It then rebuilds the items, prepares a printer
 * through a driver hook or the print dialog, paints the labels off the GUI thread and reports the
 * outcome in a notice. The page and the store are held by QPointer and checked again after awaits,
 * because either can be destroyed while the coroutine is suspended.
 */
#include "ui/inventory/label_printing.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "models/formatting.h"
#include "platform/counter_hardware.h"
#include "platform/off_thread.h"
#include "rules/money.h"
#include "store/stock_store.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"

namespace qb {
namespace {

// Adds a plain-text caption above the control and gives the control the object name and the
// caption as its accessible name. Returns the control so callers can cast it back to its concrete
// type.
QWidget* field(QVBoxLayout* column, QWidget* parent, const QString& label, QWidget* control,
               const char* name) {
  auto* caption = new QLabel(label, parent);
  caption->setTextFormat(Qt::PlainText);
  column->addWidget(caption);
  control->setObjectName(QString::fromLatin1(name));
  control->setAccessibleName(label);
  column->addWidget(control);
  return control;
}

}  // namespace

// Example: "A1" with stock 3 and a blank SKU, with stockQuantity set, give one item of 3 labels
// and set *withoutSku to 1. withoutSku may be null. Names and prices are copied as they stand,
// with the price rounded to minor units.
std::vector<LabelItem> labelItems(const std::vector<Product>& products, const LabelRequest& request,
                                  int* withoutSku) {
  std::vector<LabelItem> items;
  int missing = 0;
  for (const Product& product : products) {
    if (product.sku.trimmed().isEmpty()) {
      ++missing;
      continue;
    }
    // Negative stock or quantity clamps to zero, so that product is dropped on the next line.
    const int quantity =
        request.stockQuantity ? std::max(0, product.stockQuantity) : std::max(0, request.quantity);
    if (quantity == 0) continue;
    items.push_back(LabelItem{product.sku.trimmed(), product.name,
                              rules::roundedMinorUnits(product.sellingPrice), quantity});
  }
  if (withoutSku) *withoutSku = missing;
  return items;
}

QCoro::Task<void> printProductLabels(QWidget* context, QPointer<StockStore> store,
                                     std::vector<Product> products) {
  QPointer<QWidget> page(context);
  int withoutSku = 0;
  // Only the count of SKU-less products is used here; the returned items are discarded.
  labelItems(products, LabelRequest{}, &withoutSku);
  const auto build = [withoutSku, count = products.size()]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(QStringLiteral("Print barcode labels"));
    dialog->setObjectName(QStringLiteral("labelDialog"));
    dialog->setLeadingIcon(QStringLiteral("qr_code"));
    auto* body = new QWidget(dialog);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(
        QStringLiteral("Labels for the %1: the SKU as a barcode, the name and the selling price.")
            .arg(countOf(static_cast<qint64>(count), QStringLiteral("listed product"),
                         QStringLiteral("listed products"))),
        body);
    intro->setWordWrap(true);
    column->addWidget(intro);
    QCheckBox* giveSkus = nullptr;
    // The checkbox exists only when some product lacks a SKU. Otherwise giveSkus stays null, which
    // the print handler tests before reading it.
    if (withoutSku > 0) {
      giveSkus = new QCheckBox(
          QStringLiteral("Give the %1 without a SKU one first (else they get no label)")
              .arg(countOf(withoutSku, QStringLiteral("product"), QStringLiteral("products"))),
          body);
      giveSkus->setObjectName(QStringLiteral("labelsGiveSkus"));
      giveSkus->setAccessibleName(giveSkus->text());
      column->addWidget(giveSkus);
    }
    auto* layout = static_cast<QComboBox*>(
        field(column, body, QStringLiteral("Layout"), new QComboBox(body), "labelLayout"));
    layout->addItems({QStringLiteral("A4 sheet, 3 × 8 (70 × 36 mm)"),
                      QStringLiteral("A4 sheet, 4 × 10 (48.5 × 25.4 mm)"),
                      QStringLiteral("A4 sheet, other rows and columns"),
                      QStringLiteral("Roll labels 50 × 25 mm"),
                      QStringLiteral("Roll labels 40 × 30 mm")});
    auto* rows = static_cast<QSpinBox*>(
        field(column, body, QStringLiteral("Rows"), new QSpinBox(body), "labelRows"));
    rows->setRange(1, 40);
    rows->setValue(8);
    auto* columns = static_cast<QSpinBox*>(
        field(column, body, QStringLiteral("Columns"), new QSpinBox(body), "labelColumns"));
    columns->setRange(1, 10);
    columns->setValue(3);
    auto* margin =
        static_cast<QDoubleSpinBox*>(field(column, body, QStringLiteral("Sheet margins (mm)"),
                                           new QDoubleSpinBox(body), "labelMargins"));
    margin->setRange(0, 40);
    margin->setValue(5);
    // Rows, columns and margins are editable only for "other rows and columns" (index 2). It is
    // called once right away so the initial state matches the first entry.
    const auto custom = [layout, rows, columns, margin] {
      const bool other = layout->currentIndex() == 2;
      for (QWidget* control : {static_cast<QWidget*>(rows), static_cast<QWidget*>(columns),
                               static_cast<QWidget*>(margin)}) {
        control->setEnabled(other);
      }
    };
    QObject::connect(layout, &QComboBox::currentIndexChanged, body, custom);
    custom();
    auto* quantityMode =
        static_cast<QComboBox*>(field(column, body, QStringLiteral("How many of each"),
                                      new QComboBox(body), "labelQuantityMode"));
    quantityMode->addItems(
        {QStringLiteral("One per item in stock"), QStringLiteral("The same number of each")});
    auto* quantity = static_cast<QSpinBox*>(
        field(column, body, QStringLiteral("Labels of each"), new QSpinBox(body), "labelQuantity"));
    quantity->setRange(1, 1000);
    // Starts disabled because the first mode, one per item in stock, is selected; only index 1
    // enables it.
    quantity->setEnabled(false);
    QObject::connect(quantityMode, &QComboBox::currentIndexChanged, quantity,
                     [quantity](int index) { quantity->setEnabled(index == 1); });
    dialog->setBody(body);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->finishWith({}); });
    QPushButton* print = dialog->addButton(QStringLiteral("Print labels"));
    print->setObjectName(QStringLiteral("printLabels"));
    // Maps the layout index to a LabelLayout in the order of the addItems list. Index 0 and any
    // unexpected index fall to the 3 × 8 sheet. The widget pointers are copied into the lambda and
    // belong to the dialog's body.
    QObject::connect(print, &QPushButton::clicked, dialog, [=] {
      LabelRequest request;
      switch (layout->currentIndex()) {
        case 1:
          request.layout = LabelLayout::sheet4x10();
          break;
        case 2: {
          const double edge = margin->value();
          request.layout = LabelLayout::sheet(rows->value(), columns->value(),
                                              QMarginsF(edge, edge, edge, edge));
          break;
        }
        case 3:
          request.layout = LabelLayout::roll50x25();
          break;
        case 4:
          request.layout = LabelLayout::roll40x30();
          break;
        default:
          request.layout = LabelLayout::sheet3x8();
      }
      request.stockQuantity = quantityMode->currentIndex() == 0;
      request.quantity = quantity->value();
      request.giveSkus = giveSkus && giveSkus->isChecked();
      dialog->finishWith(request);
    });
    return dialog;
  };
  auto asking = showAppFormDialog<LabelRequest>(context, build);
  const std::optional<LabelRequest> request = co_await std::move(asking);
  // Cancel finishes with an empty value. The page may also have gone while the dialog was open.
  if (!request || !page) co_return;

  if (request->giveSkus && store) {
    // Saved unchanged, a product without a SKU gets one drawn by the engine.
    try {
      // Products are saved one at a time with their own current values. The store is checked after
      // each await, and any exception aborts the whole print with a notice.
      for (const Product& product : products) {
        if (!product.sku.trimmed().isEmpty()) continue;
        auto saving = store->updateProductLive(product, product.category, product.name,
                                               product.stockQuantity, product.sellingPrice);
        co_await std::move(saving);
        if (!store) co_return;
      }
    } catch (const std::exception& error) {
      if (page) Notice::show(page, QString::fromUtf8(error.what()));
      co_return;
    }
    if (!page || !store) co_return;
    // Replaces each local copy with the store's product of the same id so the new SKUs reach
    // labelItems below. A product the store no longer lists keeps its old data.
    for (Product& product : products) {
      for (const Product& saved : store->products) {
        if (saved.id == product.id) product = saved;
      }
    }
  }

  const std::vector<LabelItem> items = labelItems(products, *request);
  if (items.empty()) {
    Notice::show(page, QStringLiteral("No labels to print: the listed products have no SKU or "
                                      "no stock."));
    co_return;
  }
  // Shared ownership lets the off-thread task keep the printer alive while it paints.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(QStringLiteral("Barcode labels"));
  const CounterHardware hardware = counterHardware();
  // With a driver hook from the counter hardware the printer is set up without asking. Otherwise
  // the user chooses in the print dialog, and rejecting it or losing the page ends the flow.
  if (hardware.prepareDriver) {
    hardware.prepareDriver(*printer);
  } else {
    QPrintDialog dialog(printer.get(), page->window());
    if (dialog.exec() != QDialog::Accepted || !page) co_return;
  }
  // Sums the label quantities, e.g. items of 3 and 2 labels report "5 labels sent to the printer."
  int count = 0;
  for (const LabelItem& item : items) count += item.quantity;
  QString outcome = QStringLiteral("%1 labels sent to the printer.").arg(count);
  // The layout and items are copied into the task. A thrown error replaces the success message
  // with its text.
  try {
    auto printing = offThread([printer, layout = request->layout, items] {
      return paintLabels(*printer, layout, items);
    });
    co_await std::move(printing);
  } catch (const std::exception& error) {
    outcome = QString::fromUtf8(error.what());
  }
  if (page) Notice::show(page, outcome);
}

}  // namespace qb
