/*
 * A QLabel that keeps the full text in _text and gives QLabel only the fitted version, _shown.
 * relayout builds that version from layoutLines at the current content width. It runs after text,
 * line-limit, resize, font and style changes. heightForWidth reuses layoutLines, so the layout
 * asks for exactly as many lines as will be drawn.
 */
#include "ui/common/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

namespace qb {

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setText(text);
}

void ElidedLabel::setText(const QString& text) {
  _text = text;
  setAccessibleName(text);
  updateGeometry();
  relayout();
}

void ElidedLabel::setMaximumLines(int lines) {
  // Values below 1 become 1; height-for-width is only requested when more than one line can show.
  _maxLines = std::max(1, lines);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(_maxLines > 1);
  setSizePolicy(policy);
  updateGeometry();
  relayout();
}

QStringList ElidedLabel::layoutLines(int width, bool* elided) const {
  *elided = false;
  const QFontMetrics metrics(font());
  QStringList lines;
  if (_maxLines == 1) {
    // One line: newlines typed into a name must not break it.
    const QString flat = QString(_text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = metrics.elidedText(flat, Qt::ElideRight, std::max(0, width));
    *elided = shown != flat;
    lines << shown;
    return lines;
  }
  QTextLayout layout(_text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    // On the last allowed line, all remaining text is collapsed with simplified() and elided. With
    // 2 lines, for example, the second line holds everything after the first.
    if (lines.size() == _maxLines - 1) {
      const QString rest = _text.mid(line.textStart()).simplified();
      const QString shown = metrics.elidedText(rest, Qt::ElideRight, std::max(0, width));
      *elided = shown != rest;
      lines << shown;
      break;
    }
    lines << _text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void ElidedLabel::relayout() {
  // indent() is -1 unless set (then QLabel indents only framed labels, and these have none).
  const int available = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
  bool elided = false;
  const QString shown = layoutLines(std::max(0, available), &elided).join(QLatin1Char('\n'));
  _elided = elided;
  setToolTip(elided ? _text : QString());
  // QLabel is updated only when the result differs from the last shown text, or when QLabel's own
  // text no longer matches it.
  if (shown != _shown || QLabel::text() != shown) {
    _shown = shown;
    QLabel::setText(shown);
  }
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  // The preferred width is the whole text on one line, so layouts give the label room to show it
  // uncut when they can.
  const int width =
      metrics.horizontalAdvance(_text) + 2 * margin() + margins.left() + margins.right();
  return {width, metrics.height() + 2 * margin() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  // The minimum width fits only the ellipsis, so the label can shrink until just "…" shows.
  return {metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
          metrics.height() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  bool elided = false;
  const int lines =
      int(layoutLines(width - margins.left() - margins.right() - 2 * margin(), &elided).size());
  // At least one line's height, even for empty text.
  return std::max(1, lines) * QFontMetrics(font()).lineSpacing() + margins.top() +
         margins.bottom() + 2 * margin();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // A new font or style changes text widths, so both the size hints and the cut text are redone.
    updateGeometry();
    relayout();
  }
}

}  // namespace qb
