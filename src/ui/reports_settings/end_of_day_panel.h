#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "models/end_of_day.h"

class QDateEdit;
class QLabel;
class QVBoxLayout;

namespace qb {

class AmountField;
class StockStore;

// "Close the day": the closing figures of a chosen local day (today at first), the cash
// counted in the drawer and the difference, printable as a one-page sheet. Figures are
// worked out by the store's client each time the day changes; nothing is stored.
class EndOfDayPanel : public QWidget {
  Q_OBJECT

 public:
  explicit EndOfDayPanel(StockStore* store, QWidget* parent = nullptr);

  QDate day() const;
  void setDay(QDate day);
  // The figures on screen, none while loading or after a failure.
  const std::optional<EndOfDay>& figures() const { return _figures; }
  // The counted cash in minor units, none while the field is empty or not an amount.
  std::optional<std::int64_t> countedCash() const;
  // The field is empty or holds an amount ("1.2.3" is not one).
  bool countedValid() const;
  // The figures are there, the counted cash reads and no print of this panel is running.
  bool canPrint() const;
  QString errorText() const;

  // Sends the sheet to the print service; false when nothing was printed or canPrint() was
  // false.
  QCoro::Task<bool> print();

 signals:
  void loaded();
  void printableChanged();

 private:
  void _load();
  void _showFigures();

  StockStore* _store;
  QDateEdit* _date;
  AmountField* _counted;
  QWidget* _lines;
  QVBoxLayout* _linesLayout;
  QLabel* _error;
  std::optional<EndOfDay> _figures;
  std::optional<QString> _loadFailure;
  bool _printing = false;
  int _generation = 0;
};

// Opens the panel in the form dialog frame with "Close" and "Print"; returns when it closes.
QCoro::Task<void> showEndOfDayDialog(QWidget* context, StockStore* store);

}  // namespace qb
