#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "documents/barcode_labels.h"
#include "models/product.h"

namespace qb {

class StockStore;

// What the label dialog asks: where the labels sit and how many of each product.
struct LabelRequest {
  LabelLayout layout = LabelLayout::sheet3x8();
  bool stockQuantity = true;  // one label per item in stock; else `quantity` of each
  int quantity = 1;
  bool giveSkus = false;  // give the products without a SKU one before printing
};

// The labels of `products`: those with a SKU, each as many times as the request says (a
// product with no stock gets none by its stock quantity). `withoutSku` counts those left out.
std::vector<LabelItem> labelItems(const std::vector<Product>& products, const LabelRequest& request,
                                  int* withoutSku = nullptr);

// "Print labels" of the inventory: asks for the layout and quantities (and, when some of
// `products` have no SKU, whether to give them one: saving such a product through `store`
// makes the engine draw one), then the printer (the print dialog), and prints the barcode
// labels off the window's thread. Never throws; the outcome shows as a notice on `context`.
QCoro::Task<void> printProductLabels(QWidget* context, QPointer<StockStore> store,
                                     std::vector<Product> products);

}  // namespace qb
