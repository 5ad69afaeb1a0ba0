/*
 * Supplies the rows of a team list. TeamModel holds one JSON object per member and hands out the
 * name, e-mail and role as plain text under its own roles. AccessRow reads only those roles
 * through index.data, so it paints correctly only over a TeamModel. Each row shows an initials
 * badge, the name above the e-mail, and the role in a pill at the right.
 */
#include "ui/reports_settings/access_row.h"

#include <QPainter>

#include "models/coercion.h"
#include "models/display_text.h"
#include "ui/common/theme.h"

namespace qb {

QString memberInitials(const QString& name) {
  QString initials;
  for (const QString& piece : name.split(QLatin1Char(' '))) {
    // Repeated blanks leave empty pieces, and these are skipped. A blank or empty name gives an
    // empty string, which leaves the badge with no letters.
    if (!piece.isEmpty()) initials += piece.front();
  }
  return initials;
}

void TeamModel::setMembers(const std::vector<Json>& members) {
  // An equal list returns before the reset, so attached views keep their current row and scroll
  // position. The JSON values are compared in full.
  if (members == _members) return;
  beginResetModel();
  _members = members;
  endResetModel();
}

int TeamModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(_members.size());
}

QVariant TeamModel::data(const QModelIndex& index, int role) const {
  // An index past the end gives an empty QVariant instead of reading outside _members.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Json& member = _members[static_cast<std::size_t>(index.row())];
  // Typed names and addresses are listed without direction controls or line breaks.
  auto text = [&member](const char* key) {
    return plainName(detail::textForm(detail::member(member, key)));
  };
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return text("name");
    case EmailRole:
      return text("email");
    case MemberRole:
      return text("role");
    case Qt::AccessibleTextRole:
      // Screen readers hear "name, role", without the e-mail.
      return text("name") + QStringLiteral(", ") + text("role");
    default:
      return {};
  }
}

QSize AccessRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The row is 2 * 19 + 15 = 53 px high. The width is 300 until the view supplies one.
  return {option.rect.width() > 0 ? option.rect.width() : 300, 2 * kBadgeRadius + kGap};
}

void AccessRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // kGap is cut from the bottom, so the badge, pill and text stay in the upper 38 px and the gap
  // stays empty.
  const QRect row = option.rect.adjusted(0, 0, 0, -kGap);
  const QRectF badge(row.left(), row.top(), 2 * kBadgeRadius, 2 * kBadgeRadius);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor(0xEA, 0xF8, 0xF2));
  painter->drawEllipse(badge);
  painter->setPen(QColor(0x0D, 0x8F, 0x5F));
  painter->setFont(Theme::font(13, QFont::ExtraBold));
  painter->drawText(badge, Qt::AlignCenter,
                    memberInitials(index.data(TeamModel::NameRole).toString()));

  // The role pill: the colour at 9 % opacity behind its label.
  const QString role = index.data(TeamModel::MemberRole).toString();
  const QColor pillColor(0x53, 0x65, 0xD8);
  const QFont pillFont = Theme::font(12, QFont::ExtraBold);
  // The pill is the role's text width plus 10 px on each side. It is 22 px high, centred on the
  // row, and its corner radius of 11 makes the ends fully round.
  const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(role) + 20;
  const QRectF pill(row.right() - pillWidth, row.center().y() - 11, pillWidth, 22);
  QColor wash = pillColor;
  wash.setAlphaF(0.09);
  painter->setPen(Qt::NoPen);
  painter->setBrush(wash);
  painter->drawRoundedRect(pill, 11, 11);
  painter->setPen(pillColor);
  painter->setFont(pillFont);
  painter->drawText(pill, Qt::AlignCenter, role);

  // The text box starts 12 px right of the badge and stops 12 px short of the pill. For a 400 px
  // row at x 0 and a 60 px pill: pill.left is 339, so the text box is 339 - 38 - 24 = 277 px wide.
  const QRect text(static_cast<int>(badge.right()) + 12, row.top(),
                   static_cast<int>(pill.left() - badge.right()) - 24, row.height());
  const QFont nameFont = Theme::font(14, QFont::Bold);
  const QFont mailFont = Theme::font(12);
  painter->setFont(nameFont);
  painter->setPen(QColor(0x14, 0x1B, 0x2D));
  const QString name = QFontMetrics(nameFont).elidedText(index.data(TeamModel::NameRole).toString(),
                                                         Qt::ElideRight, text.width());
  painter->drawText(text.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, name);
  painter->setFont(mailFont);
  painter->setPen(QColor(0x70, 0x80, 0x9A));
  const QString mail = QFontMetrics(mailFont).elidedText(
      index.data(TeamModel::EmailRole).toString(), Qt::ElideRight, text.width());
  painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom, mail);
  // restore() pairs with the save() at the top, so this row's pen, brush and font don't carry into
  // the next painted item.
  painter->restore();
}

}  // namespace qb
