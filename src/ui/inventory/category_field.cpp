/*
 * Builds the category input: a labelled line edit with a hint, a code-point counter, an error line
 * and a panel suggesting known categories that match what is typed. Every text change updates the
 * counter, recomputes the suggestions, calls the optional callback and emits textChanged, in that
 * order. The panel shows only while the edit is enabled and focused and there are matches. An
 * event filter on the edit refreshes the panel on focus changes and lets Up, Down and Enter pick
 * from it without the panel taking focus. Choosing a suggestion fills the edit and moves focus on,
 * which hides the panel.
 */
#include "ui/inventory/category_field.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Counts Unicode code points, so a character outside the basic plane counts once rather than as
// two UTF-16 units.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

QLabel* smallLine(const QString& text, QWidget* parent, const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(12));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

// Matches case-insensitively, and every whitespace-separated word of the query must occur in the
// category. Known entries are trimmed, blanks and the all-items entry are skipped, and duplicates
// that differ only in case keep the first spelling. Categories starting with the whole trimmed
// query come first, then the others, each group sorted by lower-cased text. For "dry go" and the
// known list ["Goods, dry", "Dry goods", "dry goods"], the result is "Dry goods", then "Goods,
// dry". A blank query gives no suggestions.
QStringList CategoryField::suggestionsFor(const QString& query, const QStringList& known) {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return {};
  const QStringList words =
      needle.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  QSet<QString> seen;
  QList<std::pair<QString, QString>> starting;  // lower-cased text, category
  QList<std::pair<QString, QString>> containing;
  for (const QString& entry : known) {
    const QString category = entry.trimmed();
    if (category.isEmpty() || category == StockStore::kAllItems) continue;
    const QString lower = category.toLower();
    if (seen.contains(lower)) continue;
    seen.insert(lower);
    const bool all = std::all_of(words.begin(), words.end(),
                                 [&lower](const QString& word) { return lower.contains(word); });
    if (!all) continue;
    (lower.startsWith(needle) ? starting : containing).append({lower, category});
  }
  std::sort(starting.begin(), starting.end());
  std::sort(containing.begin(), containing.end());
  QStringList ordered;
  for (const auto& [lower, category] : starting) ordered.append(category);
  for (const auto& [lower, category] : containing) ordered.append(category);
  return ordered;
}

// Checks the trimmed text: empty text gives a prompt, more than kMaxLength code points gives the
// length message, and anything else passes as no error.
std::optional<QString> CategoryField::validate(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Enter a category.");
  if (codePoints(trimmed) > kMaxLength) return QStringLiteral("Use at most 100 characters.");
  return std::nullopt;
}

CategoryField::CategoryField(QStringList known, bool enabled,
                             std::function<void(const QString&)> onChanged,
                             std::optional<QString> errorText, QWidget* parent)
    : QWidget(parent), _known(std::move(known)), _onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("categoryField"));
  const ThemeColors& colors = Theme::colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* label = new QLabel(QStringLiteral("Category"), this);
  label->setObjectName(QStringLiteral("categoryLabel"));
  label->setFont(Theme::font(13, QFont::DemiBold));
  column->addWidget(label);

  _edit = new QLineEdit(this);
  _edit->setObjectName(QStringLiteral("categoryEdit"));
  _edit->setAccessibleName(QStringLiteral("Category"));
  _edit->addAction(Icons::icon(QStringLiteral("search"), colors.onSurfaceVariant, 20),
                   QLineEdit::TrailingPosition);
  label->setBuddy(_edit);
  column->addWidget(_edit);

  auto* hintRow = new QHBoxLayout;
  hintRow->setSpacing(8);
  auto* hint = smallLine(QStringLiteral("Type to find a category or enter a new one."), this,
                         colors.onSurfaceVariant);
  hint->setObjectName(QStringLiteral("categoryHint"));
  hint->setWordWrap(true);
  hintRow->addWidget(hint, 1);
  _counter = smallLine(QString(), this, colors.onSurfaceVariant);
  _counter->setObjectName(QStringLiteral("categoryCounter"));
  hintRow->addWidget(_counter, 0, Qt::AlignTop);
  column->addLayout(hintRow);

  _error = smallLine(QString(), this, colors.error);
  _error->setObjectName(QStringLiteral("categoryError"));
  _error->setWordWrap(true);
  _error->hide();
  column->addWidget(_error);

  // The panel never takes the focus: arrows and Enter in the text field drive it, so the
  // field keeps the focus that keeps the panel shown.
  _panel = new QListWidget(this);
  _panel->setObjectName(QStringLiteral("categorySuggestions"));
  _panel->setAccessibleName(QStringLiteral("Category suggestions"));
  _panel->setFocusPolicy(Qt::NoFocus);
  _panel->setMaximumHeight(kPanelMaxHeight);
  _panel->setUniformItemSizes(true);
  _panel->setStyleSheet(
      QStringLiteral(
          "QListWidget { border: 1px solid %1; border-radius: 12px; background: %2; padding: 4px; }"
          "QListWidget::item { min-height: 28px; padding: 0 8px; border-radius: 6px; }"
          "QListWidget::item:selected, QListWidget::item:hover { background: %3; color: %4; }")
          .arg(colors.outlineVariant.name(), colors.surface.name(), colors.primaryContainer.name(),
               colors.onPrimaryContainer.name()));
  _panel->hide();
  column->addWidget(_panel);
  connect(_panel, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { choose(item->text()); });

  connect(_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    updateCounter();
    refreshSuggestions();
    if (_onChanged) _onChanged(text);
    emit textChanged(text);
  });
  _edit->installEventFilter(this);
  setErrorText(std::move(errorText));
  setFieldEnabled(enabled);
  updateCounter();
}

QString CategoryField::text() const { return _edit->text(); }

void CategoryField::setText(const QString& text) { _edit->setText(text); }

void CategoryField::setFieldEnabled(bool enabled) {
  _edit->setEnabled(enabled);
  refreshSuggestions();
}

void CategoryField::setErrorText(std::optional<QString> text) {
  _error->setText(text.value_or(QString()));
  _error->setVisible(text.has_value());
}

QStringList CategoryField::shownSuggestions() const {
  QStringList shown;
  if (_panel->isHidden()) return shown;
  for (int row = 0; row < _panel->count(); ++row) shown.append(_panel->item(row)->text());
  return shown;
}

// Setting the text fires textChanged, so the callback and the signal both see the chosen category.
void CategoryField::choose(const QString& category) {
  _edit->setText(category);
  _edit->setCursorPosition(static_cast<int>(category.size()));
  // Leaving the field hides the panel; the next field gets the keyboard.
  if (_edit->hasFocus()) {
    // Walks the focus chain from the edit to the first visible, enabled widget in the same window
    // that takes Tab focus, and stops if the walk returns to the edit.
    for (QWidget* w = _edit->nextInFocusChain(); w && w != _edit; w = w->nextInFocusChain()) {
      if (w->window() == window() && w->isVisible() && w->isEnabled() &&
          (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  // If no such widget was found, the edit still drops focus, so the refresh below finds it
  // unfocused and hides the panel.
  if (_edit->hasFocus()) _edit->clearFocus();
  refreshSuggestions();
}

// Shows "length/max" counted in code points, and turns red once the length exceeds the limit that
// validate enforces.
void CategoryField::updateCounter() {
  const qsizetype length = codePoints(_edit->text());
  _counter->setText(QStringLiteral("%1/%2").arg(length).arg(kMaxLength));
  QPalette palette = _counter->palette();
  palette.setColor(QPalette::WindowText,
                   length > kMaxLength ? Theme::colors().error : Theme::colors().onSurfaceVariant);
  _counter->setPalette(palette);
}

void CategoryField::refreshSuggestions() {
  // Suggestions are computed only while the edit is enabled and focused; otherwise the empty list
  // clears and hides the panel.
  const bool active = _edit->isEnabled() && _edit->hasFocus();
  const QStringList found = active ? suggestionsFor(_edit->text(), _known) : QStringList();
  QStringList current;
  for (int row = 0; row < _panel->count(); ++row) current.append(_panel->item(row)->text());
  // Items are rebuilt only when the matches change, so the row picked with the arrow keys survives
  // keystrokes that leave the matches as they were.
  if (current != found) {
    _panel->clear();
    _panel->addItems(found);
  }
  if (!found.isEmpty()) {
    const int rows = static_cast<int>(found.size());
    const int rowHeight = std::max(28, _panel->sizeHintForRow(0));
    // Fits the panel to its rows plus 10 pixels, capped at kPanelMaxHeight: three 28-pixel rows
    // give 94 pixels.
    _panel->setFixedHeight(std::min(kPanelMaxHeight, rows * rowHeight + 10));
  }
  _panel->setVisible(!found.isEmpty());
}

bool CategoryField::eventFilter(QObject* watched, QEvent* event) {
  // Only events on the edit are examined, and focus events are never consumed, so the edit still
  // receives them.
  if (watched != _edit) return false;
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      refreshSuggestions();
      break;
    case QEvent::KeyPress: {
      if (_panel->isHidden()) break;
      auto* key = static_cast<QKeyEvent*>(event);
      // currentRow is -1 before any arrow key, so the first Down selects row 0, and Enter with no
      // selected row falls through to the edit.
      const int row = _panel->currentRow();
      if (key->key() == Qt::Key_Down) {
        // Down stops at the last row and Up stops at the first; consuming the key keeps the edit
        // from also handling it.
        _panel->setCurrentRow(std::min(row + 1, _panel->count() - 1));
        return true;
      }
      if (key->key() == Qt::Key_Up) {
        _panel->setCurrentRow(std::max(row - 1, 0));
        return true;
      }
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row >= 0) {
        choose(_panel->item(row)->text());
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace qb
