#pragma once

#include <QWidget>

#include "ui/common/page_pad.h"

namespace qb {

// What the shell shows at Sales reports to a user who is neither administrator nor manager.
class RestrictedPage : public QWidget {
 public:
  explicit RestrictedPage(QWidget* parent = nullptr);
};

// A main page whose screen comes with a later version: its name over a short note.
class PlaceholderPage : public PagePad {
 public:
  explicit PlaceholderPage(const QString& title, const QString& iconName,
                           QWidget* parent = nullptr);
  QString title() const { return _title; }

 private:
  QString _title;
};

}  // namespace qb
