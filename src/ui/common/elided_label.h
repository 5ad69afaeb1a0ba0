#pragma once

#include <QLabel>

namespace qb {

// A label for text people typed (user, business, customer, product names) shown in a fixed
// width: plain text only, at most `maximumLines` lines (1 by default, wrapping at word
// boundaries or anywhere for longer lines), and what does not fit ends with "…". While the
// text is cut the full text is the tooltip (and always the accessible name).
class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return _text; }
  void setMaximumLines(int lines);
  int maximumLines() const { return _maxLines; }

  // The text as it is drawn now, line breaks included.
  QString shownText() const { return _shown; }
  bool isElided() const { return _elided; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return _maxLines > 1; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The lines that fit in `width`, the last one cut with "…" when the text goes on.
  QStringList layoutLines(int width, bool* elided) const;
  void relayout();

  QString _text;
  QString _shown;
  int _maxLines = 1;
  bool _elided = false;
};

}  // namespace qb
