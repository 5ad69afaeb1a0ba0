// A window with every shared element, for looking at them as a user would:
//   xvfb-run -s "-screen 0 1280x800x24" build/tests/ui/ui_gallery [dialog] [width height]
// then `import -window root shot.png`. Not run by the test suite.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "models/formatting.h"
#include "ui/common/amount_field.h"
#include "ui/common/brand_mark.h"
#include "ui/common/empty_state.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/mini_button.h"
#include "ui/common/notice.h"
#include "ui/common/page_pad.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/product_icon.h"
#include "ui/common/receipt_row.h"
#include "ui/common/status_pill.h"
#include "ui/common/theme.h"

using namespace qb;

namespace {

QWidget* card(QWidget* parent) {
  // A white rounded frame. The selector "QFrame#card" matches only frames with this object name,
  // so frames nested inside keep their own look.
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("card"));
  frame->setStyleSheet(QStringLiteral(
      "QFrame#card { background: white; border: 1px solid #E3E8EF; border-radius: 16px; }"));
  return frame;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text format, so any markup in the heading shows as typed.
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(15, QFont::ExtraBold));
  return label;
}

QWidget* formBody() {
  // The body for the sample dialog: a name field, two pairs of side-by-side fields, and a margin
  // row. Nothing is parented here; setBody receives the whole body.
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* name = new QLineEdit;
  name->setPlaceholderText(QStringLiteral("Product name"));
  column->addWidget(name);
  auto* sku = new QLineEdit;
  sku->setPlaceholderText(QStringLiteral("SKU"));
  auto* category = new QLineEdit;
  category->setPlaceholderText(QStringLiteral("Category"));
  column->addWidget(new FormFieldPair(sku, category));
  auto* price = new AmountField;
  auto* cost = new AmountField;
  column->addWidget(new FormFieldPair(price, cost));
  column->addWidget(receiptRow(QStringLiteral("Margin"), money(12.5)));
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The theme is applied to the application before any widget is built.
  Theme::apply(app);
  const QStringList args = app.arguments();
  const bool withDialog = args.contains(QStringLiteral("dialog"));
  int width = 1280, height = 800;
  // "dialog" anywhere in the arguments opens the sample dialog. With at least three arguments,
  // counting the program name, the last two are read as width and height.
  if (args.size() >= 3) {
    width = args.at(args.size() - 2).toInt();
    height = args.at(args.size() - 1).toInt();
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Quillbase"));
  // A frameless window at 0,0 lets a whole-screen capture show only its contents.
  window.setWindowFlag(Qt::FramelessWindowHint);
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* pad = new PagePad(&window);
  outer->addWidget(pad);

  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  pad->column()->addLayout(top);

  auto* brand = card(&window);
  auto* brandRow = new QHBoxLayout(brand);
  brandRow->setContentsMargins(20, 20, 20, 20);
  brandRow->setSpacing(16);
  // The brand mark at three sizes and two variants, then again on a dark panel beside the product
  // name.
  brandRow->addWidget(new BrandMark(56, BrandMark::kMark));
  brandRow->addWidget(new BrandMark(44, BrandMark::kSplashMark));
  brandRow->addWidget(new BrandMark(68, BrandMark::kSplashMark));
  auto* dark = new QFrame;
  dark->setStyleSheet(QStringLiteral("background: #0F1F2E; border-radius: 12px;"));
  auto* darkRow = new QHBoxLayout(dark);
  darkRow->setContentsMargins(12, 10, 16, 10);
  darkRow->addWidget(new BrandMark(44, BrandMark::kSplashMark));
  auto* name = new QLabel(QStringLiteral("Quillbase"));
  name->setStyleSheet(QStringLiteral("color: white; font-weight: 800; font-size: 17px;"));
  darkRow->addWidget(name);
  brandRow->addWidget(dark);
  brandRow->addStretch(1);
  top->addWidget(brand, 1);

  auto* pills = card(&window);
  auto* pillColumn = new QVBoxLayout(pills);
  pillColumn->setContentsMargins(20, 16, 20, 16);
  pillColumn->addWidget(heading(QStringLiteral("Pills and mini buttons"), pills));
  auto* pillRow = new QHBoxLayout;
  pillRow->addWidget(new StatusPill(QStringLiteral("In stock"), QColor(0x0D8F5F)));
  pillRow->addWidget(new StatusPill(QStringLiteral("Low stock"), QColor(0xE24A4A)));
  pillRow->addWidget(new StatusPill(QStringLiteral("Count pending"), QColor(0xD17B16)));
  pillRow->addWidget(new StatusPill(QStringLiteral("administrator"), QColor(0x5365D8)));
  pillRow->addStretch(1);
  pillColumn->addLayout(pillRow);
  auto* qty = new QHBoxLayout;
  qty->setSpacing(2);
  // The quantity stepper's buttons get empty callbacks, since the gallery only shows them.
  qty->addWidget(new MiniButton(QStringLiteral("remove"), QStringLiteral("Decrease"), [] {}));
  auto* count = new QLabel(QStringLiteral("3"));
  count->setFont(Theme::font(13, QFont::Bold));
  qty->addWidget(count);
  qty->addWidget(new MiniButton(QStringLiteral("add"), QStringLiteral("Increase"), [] {}));
  qty->addStretch(1);
  pillColumn->addLayout(qty);
  top->addWidget(pills, 1);

  auto* products = card(&window);
  auto* productColumn = new QVBoxLayout(products);
  productColumn->setContentsMargins(20, 16, 20, 16);
  productColumn->addWidget(heading(QStringLiteral("Product pictures (72, 39, 37 px)"), products));
  const char* categories[] = {"Window Materials", "Showcase Materials", "Door Materials",
                              "Eco Materials", "Hardware"};
  // One row per size, each with one icon per category plus a Door Materials icon whose asset root
  // does not exist, to show how an icon looks without its picture.
  for (int size : {72, 39, 37}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const char* category : categories) {
      row->addWidget(new ProductIcon(Product{.name = "x", .category = category}, size));
    }
    auto* missing = new ProductIcon(Product{.name = "x", .category = "Door Materials"}, size);
    missing->setAssetRoot(QStringLiteral("/nonexistent"));
    row->addWidget(missing);
    row->addStretch(1);
    productColumn->addLayout(row);
  }
  pad->column()->addWidget(products);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(16);
  pad->column()->addLayout(bottom);
  auto* summary = card(&window);
  auto* summaryColumn = new QVBoxLayout(summary);
  summaryColumn->setContentsMargins(20, 16, 20, 16);
  summaryColumn->setSpacing(8);
  summaryColumn->addWidget(heading(QStringLiteral("Receipt rows and amount field"), summary));
  summaryColumn->addWidget(receiptRow(QStringLiteral("Subtotal"), money(1250)));
  summaryColumn->addWidget(receiptRow(QStringLiteral("Discount"), money(-25)));
  summaryColumn->addWidget(receiptRow(QStringLiteral("Total"), money(1225), true));
  auto* amount = new AmountField;
  summaryColumn->addWidget(amount);
  auto* paid = new AmountField;
  paid->setText(QStringLiteral("500.00"));
  summaryColumn->addWidget(paid);
  auto* buttons = new QHBoxLayout;
  auto* filled = new QPushButton(QStringLiteral("Charge"));
  Theme::setButtonVariant(filled, ButtonVariant::Filled);
  auto* outlined = new QPushButton(QStringLiteral("Open dialog"));
  auto* text = new QPushButton(QStringLiteral("Cancel"));
  Theme::setButtonVariant(text, ButtonVariant::Text);
  buttons->addWidget(filled);
  buttons->addWidget(outlined);
  buttons->addWidget(text);
  summaryColumn->addLayout(buttons);
  bottom->addWidget(summary, 1);
  bottom->addWidget(new EmptyState(QStringLiteral("inventory_2"), QStringLiteral("No products yet"),
                                   QStringLiteral("Add your first product or import a product list "
                                                  "to start selling.")),
                    1);

  // Captures the window by reference, which stays valid because the window lives until main
  // returns. build makes a fresh dialog on each call: Save finishes it with 1, and closing
  // dismisses it with no result.
  auto openDialog = [&window] {
    auto build = [] {
      auto* dialog = new ProductFormDialog(QStringLiteral("Add product to the catalogue"));
      dialog->setLeadingIcon(QStringLiteral("inventory_2"));
      dialog->setBody(formBody());
      dialog->setOnClose([dialog] { dialog->dismiss(); });
      dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
      QPushButton* save = dialog->addButton(QStringLiteral("Save product"));
      QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->finishWith(1); });
      return dialog;
    };
    auto run = [&window, build]() -> QCoro::Task<void> {
      // Shows the dialog over the window and awaits its result, then reports "Saved." for a result
      // and "Closed." for none as a notice on the window.
      auto shown = showAppFormDialog<int>(&window, build);
      std::optional<int> result = co_await std::move(shown);
      Notice::show(&window, result ? QStringLiteral("Saved.") : QStringLiteral("Closed."));
    };
    run();
  };
  QObject::connect(outlined, &QPushButton::clicked, &window, openDialog);

  window.setGeometry(0, 0, width, height);
  window.show();
  // A notice with an action is shown at start, so the notice bar is in any screenshot.
  Notice::show(&window, QStringLiteral("LOCAL-000042 completed successfully."),
               NoticeAction{QStringLiteral("Print invoice"), [] {}});
  // With "dialog" given, the sample dialog opens 200 ms after the window is shown, through the
  // same path as the "Open dialog" button.
  if (withDialog) QTimer::singleShot(200, &window, openDialog);
  return QApplication::exec();
}
