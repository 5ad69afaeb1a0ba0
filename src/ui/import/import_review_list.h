#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "ui/import/import_review.h"

namespace qb {

// The review rows as a list model. Changes go through the model so the view repaints only
// the cards whose inclusion or repeat flag changed.
class ImportReviewModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    FiguresRole = Qt::UserRole + 1,
    StatusRole,
    NoteRole,
    IssuesRole,  // the issues joined by " · "
    HasIssuesRole,
    IncludedRole,
    NameRole,  // the name, or "item {n}"
  };

  explicit ImportReviewModel(QObject* parent = nullptr);

  const ImportReview& review() const { return _review; }
  void setReview(ImportReview review);
  void setIncluded(std::size_t index, bool include);
  void setAllIncluded(bool include);
  void replaceRow(std::size_t index, Json row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 signals:
  // The rows, the selection or an issue changed.
  void reviewChanged();

 private:
  void _changed(ImportReview::Change change);

  ImportReview _review;
};

// Paints one card per row: the check box, the title, the figures, the SKU and status, the
// review note and the issues, and the pencil. Excluded cards are grey; cards with issues
// get an amber border.
class ImportCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ImportCardDelegate(QObject* parent = nullptr);

  static constexpr int kCardHeight = 122;
  static constexpr int kGap = 8;

  // Where the parts of a card lie within the item's rectangle.
  static QRect cardRect(const QRect& item);
  static QRect checkRect(const QRect& item);
  static QRect pencilRect(const QRect& item);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 signals:
  void toggleRequested(int row);
  void editRequested(int row);
};

// The list of cards. Space toggles the current card, Enter or F2 edits it.
class ImportReviewList : public QListView {
  Q_OBJECT

 public:
  explicit ImportReviewList(QWidget* parent = nullptr);

  ImportCardDelegate* cardDelegate() const { return _delegate; }

 signals:
  void toggleRequested(int row);
  void editRequested(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ImportCardDelegate* _delegate;
};

}  // namespace qb
