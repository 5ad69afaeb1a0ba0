/*
 * Reads and writes the receipt printer settings as keys in one settings group, with this user's
 * store as the default location. load starts from a default-constructed struct. It overwrites a
 * field only when the stored value is one it recognises, so a missing or unknown value keeps the
 * default. save writes every field back as text or a number and then syncs. The text forms on both
 * sides must match for a value to survive a round trip.
 */
#include "platform/receipt_printer_settings.h"

#include <QSettings>
#include <algorithm>

namespace qb {
namespace {

const QString kGroup = QStringLiteral("receipt_printer");

// A4, and any value outside the enum, become "a4". load checks for no such text, so it reads back
// as the default A4.
QString paperName(ReceiptPrinterSettings::Paper paper) {
  switch (paper) {
    case ReceiptPrinterSettings::Paper::Roll80:
      return QStringLiteral("80mm");
    case ReceiptPrinterSettings::Paper::Roll58:
      return QStringLiteral("58mm");
    case ReceiptPrinterSettings::Paper::A4:
      break;
  }
  return QStringLiteral("a4");
}

}  // namespace

ReceiptPrinterSettings ReceiptPrinterSettings::load(QSettings& settings) {
  ReceiptPrinterSettings read;
  settings.beginGroup(kGroup);
  read.printer = settings.value(QStringLiteral("printer")).toString();
  read.serialPort = settings.value(QStringLiteral("serial_port")).toString();
  // A speed not in SerialLine::bauds(), for example 9601, leaves the default 9600. A missing key
  // reads as 9600, which is listed.
  const int baud = settings.value(QStringLiteral("serial_baud"), 9600).toInt();
  if (SerialLine::bauds().contains(baud)) read.serial.baud = baud;
  const QString parity = settings.value(QStringLiteral("serial_parity")).toString();
  // Any other text, including the saved "none", leaves Parity::None.
  if (parity == QLatin1String("even")) read.serial.parity = SerialLine::Parity::Even;
  if (parity == QLatin1String("odd")) read.serial.parity = SerialLine::Parity::Odd;
  const QString paper = settings.value(QStringLiteral("paper")).toString();
  if (paper == QLatin1String("80mm")) read.paper = Paper::Roll80;
  if (paper == QLatin1String("58mm")) read.paper = Paper::Roll58;
  // Only "escpos" selects EscPos; the saved "driver" and any other text stay Driver.
  if (settings.value(QStringLiteral("way")).toString() == QLatin1String("escpos")) {
    read.way = Way::EscPos;
  }
  read.printAfterSale = settings.value(QStringLiteral("print_after_sale"), false).toBool();
  bool counted = false;
  // The flag rejects text that is not a number. For example, "3" gives 3, while "0", "9" or "two"
  // give 1.
  const int copies = settings.value(QStringLiteral("copies"), 1).toInt(&counted);
  read.copies = counted && copies >= 1 && copies <= 5 ? copies : 1;
  read.openDrawer = settings.value(QStringLiteral("open_drawer"), false).toBool();
  read.shopName = settings.value(QStringLiteral("shop_name")).toString();
  read.address = settings.value(QStringLiteral("address")).toString();
  read.phone = settings.value(QStringLiteral("phone")).toString();
  read.taxNumber = settings.value(QStringLiteral("tax_number")).toString();
  read.footer = settings.value(QStringLiteral("footer")).toStringList();
  settings.endGroup();
  return read;
}

void ReceiptPrinterSettings::save(QSettings& settings) const {
  settings.beginGroup(kGroup);
  settings.setValue(QStringLiteral("printer"), printer);
  settings.setValue(QStringLiteral("serial_port"), serialPort);
  settings.setValue(QStringLiteral("serial_baud"), serial.baud);
  settings.setValue(QStringLiteral("serial_parity"),
                    serial.parity == SerialLine::Parity::Even  ? QStringLiteral("even")
                    : serial.parity == SerialLine::Parity::Odd ? QStringLiteral("odd")
                                                               : QStringLiteral("none"));
  settings.setValue(QStringLiteral("paper"), paperName(paper));
  settings.setValue(QStringLiteral("way"),
                    way == Way::EscPos ? QStringLiteral("escpos") : QStringLiteral("driver"));
  settings.setValue(QStringLiteral("print_after_sale"), printAfterSale);
  // Clamped so the stored count is always one load accepts: 0 is saved as 1 and 7 as 5.
  settings.setValue(QStringLiteral("copies"), std::clamp(copies, 1, 5));
  settings.setValue(QStringLiteral("open_drawer"), openDrawer);
  settings.setValue(QStringLiteral("shop_name"), shopName);
  settings.setValue(QStringLiteral("address"), address);
  settings.setValue(QStringLiteral("phone"), phone);
  settings.setValue(QStringLiteral("tax_number"), taxNumber);
  settings.setValue(QStringLiteral("footer"), footer);
  settings.endGroup();
  // sync writes to permanent storage now rather than when the QSettings object is destroyed.
  settings.sync();
}

ReceiptPrinterSettings ReceiptPrinterSettings::load() {
  QSettings settings(QSettings::UserScope, QStringLiteral("Corvalent"),
                     QStringLiteral("Quillbase"));
  return load(settings);
}

void ReceiptPrinterSettings::save() const {
  QSettings settings(QSettings::UserScope, QStringLiteral("Corvalent"),
                     QStringLiteral("Quillbase"));
  save(settings);
}

}  // namespace qb
