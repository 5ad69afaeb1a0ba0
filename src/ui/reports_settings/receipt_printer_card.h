#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "platform/receipt_printer_settings.h"
#include "ui/reports_settings/settings_card.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qb {

// Settings → "Receipt printer": this PC's receipt printer, paper and way of printing, printing
// after each sale, the cash drawer and the lines above and below every receipt. Administrators
// edit it; managers only see "Open drawer". The values live in this PC's settings, read when
// the card is built and written by "Save printer settings".
class ReceiptPrinterCard : public SettingsCard {
  Q_OBJECT

 public:
  ReceiptPrinterCard(const QString& role, QString businessName, QString userName,
                     QWidget* parent = nullptr);

  // What the fields say now.
  ReceiptPrinterSettings settings() const;
  // "Save printer settings".
  void save();
  // "Print test receipt": a one-line receipt with the fields' header and footer, printed the
  // fields' way, off the window's thread.
  QCoro::Task<void> printTestReceipt();
  // "Open drawer".
  QCoro::Task<void> openDrawer();
  bool busy() const { return _busy; }

 private:
  void _fill(const ReceiptPrinterSettings& settings);
  void _updateEnabled();

  QString _businessName;
  QString _userName;
  bool _editable;
  bool _busy = false;
  QComboBox* _printer = nullptr;
  QLineEdit* _serialPort = nullptr;
  QComboBox* _serialBaud = nullptr;
  QComboBox* _serialParity = nullptr;
  QComboBox* _paper = nullptr;
  QComboBox* _way = nullptr;
  QCheckBox* _printAfterSale = nullptr;
  QSpinBox* _copies = nullptr;
  QCheckBox* _openDrawerOnCash = nullptr;
  QLineEdit* _shopName = nullptr;
  QLineEdit* _address = nullptr;
  QLineEdit* _phone = nullptr;
  QLineEdit* _taxNumber = nullptr;
  QLineEdit* _footer = nullptr;
  QLineEdit* _footer2 = nullptr;
  QPushButton* _save = nullptr;
  QPushButton* _test = nullptr;
  QPushButton* _drawer = nullptr;
};

}  // namespace qb
