#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

#include "models/json.h"

namespace qb {

// The first character of every piece of the name split at single blanks, case unchanged
// ("Ama  Owusu" gives "AO", three words give three letters).
QString memberInitials(const QString& name);

// The business's members as the users operation lists them: name, e-mail and role.
class TeamModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { NameRole = Qt::UserRole + 1, EmailRole, MemberRole };

  using QAbstractListModel::QAbstractListModel;

  // Resets only when the list differs from the one shown.
  void setMembers(const std::vector<Json>& members);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Json> _members;
};

// Paints one member: the initials on a round badge, the name above the e-mail, the role in
// a pill at the right; 15 px below each row.
class AccessRow : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kBadgeRadius = 19;
  static constexpr int kGap = 15;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace qb
