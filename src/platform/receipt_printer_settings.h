#pragma once

#include <QString>
#include <QStringList>

#include "platform/raw_print_sink.h"

class QSettings;

namespace qb {

// How this PC prints receipts and opens its cash drawer. Kept per PC and user (QSettings: the
// registry on Windows), not in the business document: the printer belongs to the counter.
// The defaults print as before: A4 through the print dialog, only when asked.
struct ReceiptPrinterSettings {
  enum class Paper { A4, Roll80, Roll58 };
  enum class Way { Driver, EscPos };

  QString printer;     // a printer of the system's list; empty: the system's default printer
  QString serialPort;  // ESC/POS to this port instead of a printer queue when set
  SerialLine serial;   // the port's speed and parity
  Paper paper = Paper::A4;
  Way way = Way::Driver;
  bool printAfterSale = false;
  int copies = 1;  // 1 to 5
  bool openDrawer = false;
  QString shopName;  // empty: the business name
  QString address;
  QString phone;
  QString taxNumber;
  QStringList footer;

  bool operator==(const ReceiptPrinterSettings&) const = default;

  // Values out of range (an unknown paper, 0 copies, an odd speed) read as the defaults.
  static ReceiptPrinterSettings load(QSettings& settings);
  void save(QSettings& settings) const;

  // This user's settings on this PC.
  static ReceiptPrinterSettings load();
  void save() const;

  // Whether receipts go through the printer's commands rather than a driver.
  bool escPos() const { return paper != Paper::A4 && way == Way::EscPos; }
};

}  // namespace qb
