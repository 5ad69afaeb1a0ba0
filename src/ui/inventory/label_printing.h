#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <vector>

#include "documents/barcode_labels.h"
#include "models/product.h"

namespace qb {

// What the label dialog asks: where the labels sit and how many of each product.
struct LabelRequest {
  LabelLayout layout = LabelLayout::sheet3x8();
  bool stockQuantity = true;  // one label per item in stock; else `quantity` of each
  int quantity = 1;
};

// The labels of `products`: those with a SKU, each as many times as the request says (a
// product with no stock gets none by its stock quantity). `withoutSku` counts those left out.
std::vector<LabelItem> labelItems(const std::vector<Product>& products, const LabelRequest& request,
                                  int* withoutSku = nullptr);

// "Labels" of the inventory: asks for the layout and quantities, then the printer (the print
// dialog), and prints the barcode labels of `products` off the window's thread. Never throws;
// the outcome shows as a notice on `context`.
QCoro::Task<void> printProductLabels(QWidget* context, std::vector<Product> products);

}  // namespace qb
