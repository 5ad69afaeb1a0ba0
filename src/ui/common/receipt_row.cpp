/*
 * Builds one label–value row from two plain-text labels in a margin-less horizontal layout and
 * sets their fonts and colours from the theme according to `bold`.
 */
#include "ui/common/receipt_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/common/theme.h"

namespace qb {

QWidget* receiptRow(const QString& label, const QString& value, bool bold, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("receiptRow"));
  row->setAccessibleName(label);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);

  auto* name = new QLabel(label, row);
  name->setObjectName(QStringLiteral("receiptLabel"));
  // Plain text, so any markup in the label or the value is shown literally.
  name->setTextFormat(Qt::PlainText);
  name->setWordWrap(true);
  auto* amount = new QLabel(value, row);
  amount->setObjectName(QStringLiteral("receiptValue"));
  amount->setTextFormat(Qt::PlainText);
  amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  const ThemeColors& colors = Theme::colors();
  QPalette labelPalette = name->palette();
  QPalette valuePalette = amount->palette();
  // The value is always drawn in onSurface; only the label's colour depends on `bold`: onSurface
  // when bold, onSurfaceVariant otherwise.
  valuePalette.setColor(QPalette::WindowText, colors.onSurface);
  if (bold) {
    name->setFont(Theme::font(13, QFont::DemiBold));
    labelPalette.setColor(QPalette::WindowText, colors.onSurface);
    amount->setFont(Theme::font(17, QFont::Black));
  } else {
    name->setFont(Theme::font(12));
    labelPalette.setColor(QPalette::WindowText, colors.onSurfaceVariant);
    amount->setFont(Theme::font(11, QFont::ExtraBold));
  }
  name->setPalette(labelPalette);
  amount->setPalette(valuePalette);

  // Stretch 1 against 0 gives all the spare width to the label, which keeps the value at its
  // natural width against the right edge.
  layout->addWidget(name, 1);
  layout->addWidget(amount, 0);
  return row;
}

}  // namespace qb
