#pragma once

#include <QString>

class QWidget;

namespace qb {

// One line of a summary block: the label takes the free width, the value sits right-aligned
// 12 px after it. Plain rows: grey label, small heavy value; bold rows: dark 13 px label and
// a 17 px heavy value. The label is named "receiptLabel", the value "receiptValue".
QWidget* receiptRow(const QString& label, const QString& value, bool bold = false,
                    QWidget* parent = nullptr);

}  // namespace qb
