#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

namespace qb {

// The category text field of the product dialogs: suggests the business's known categories
// while the user types and takes any other text as a new category.
class CategoryField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxLength = 100;
  static constexpr int kPanelMaxHeight = 144;

  CategoryField(QStringList known, bool enabled = true,
                std::function<void(const QString&)> onChanged = {},
                std::optional<QString> errorText = std::nullopt, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* lineEdit() const { return _edit; }
  void setFieldEnabled(bool enabled);
  void setErrorText(std::optional<QString> text);

  // The suggestions shown right now (empty while the panel is hidden).
  QStringList shownSuggestions() const;
  // Chooses a shown suggestion as a click on it would.
  void choose(const QString& category);

  // Known categories for `query`: every word of the trimmed, lower-cased query occurs in the
  // category; those starting with the whole query first, each group in lower-case order.
  // Blanks and "All items" are skipped, and of case variants the first one wins.
  static QStringList suggestionsFor(const QString& query, const QStringList& known);
  // The field's check: a message, or nothing when the text is a usable category.
  static std::optional<QString> validate(const QString& text);

 signals:
  void textChanged(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshSuggestions();
  void updateCounter();

  QStringList _known;
  std::function<void(const QString&)> _onChanged;
  QLineEdit* _edit;
  QLabel* _counter;
  QLabel* _error;
  QListWidget* _panel;
  bool _choosing = false;
};

}  // namespace qb
