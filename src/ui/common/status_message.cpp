/*
 * Shows one line of result text after a 20 px icon, in the colour of its kind. Every public setter
 * goes through display, which sets the kind, text, accessible name, colour and icon together. The
 * widget starts hidden and is shown only while its text is not empty.
 */
#include "ui/common/status_message.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

constexpr int kIconSize = 20;

}  // namespace

StatusMessage::StatusMessage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusMessage"));
  _icon = new QLabel(this);
  _icon->setObjectName(QStringLiteral("statusIcon"));
  _icon->setFixedSize(kIconSize, kIconSize);
  _text = new QLabel(this);
  _text->setObjectName(QStringLiteral("statusText"));
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  // Selectable so a failure can be copied, but no Tab stop of its own.
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(_icon, 0, Qt::AlignTop);
  row->addWidget(_text, 1);
  QWidget::hide();
}

void StatusMessage::showSuccess(const QString& text) { display(Kind::Success, text); }

void StatusMessage::showError(const QString& text) { display(Kind::Error, text); }

void StatusMessage::clear() { display(Kind::None, QString()); }

QString StatusMessage::text() const { return _text->text(); }

QColor StatusMessage::textColor() const {
  switch (_kind) {
    case Kind::Error:
      return Theme::colors().error;
    case Kind::Success:
      // Success is drawn in the theme's primary colour.
      return Theme::colors().primary;
    case Kind::None:
      break;
  }
  return Theme::colors().onSurface;
}

void StatusMessage::display(Kind kind, const QString& text) {
  // Empty text forces Kind::None whatever kind was asked for, so showError with an empty string
  // acts like clear().
  _kind = text.isEmpty() ? Kind::None : kind;
  _text->setText(text);
  setAccessibleName(text);
  const QColor color = textColor();
  // A style sheet, not the palette: an application style sheet would override the palette.
  _text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
  // Every kind but Error gets the check mark; with None it is set, but the widget is hidden.
  const QString icon =
      _kind == Kind::Error ? QStringLiteral("error") : QStringLiteral("check_circle");
  // The icon is rendered at the widget's device pixel ratio, in the same colour as the text.
  _icon->setPixmap(Icons::pixmap(icon, color, kIconSize, devicePixelRatioF()));
  setVisible(_kind != Kind::None);
}

}  // namespace qb
