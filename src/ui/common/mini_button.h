#pragma once

#include <QToolButton>
#include <functional>

namespace qb {

// A 14 px grey icon with 6 px of clickable padding around it (the cart's quantity control).
class MiniButton : public QToolButton {
  Q_OBJECT

 public:
  // `iconName` is a Material icon; `accessibleName` says what the button does.
  MiniButton(const QString& iconName, const QString& accessibleName, std::function<void()> onTap,
             QWidget* parent = nullptr);

  static constexpr int kIconSize = 14;
  static constexpr int kPadding = 6;
};

}  // namespace qb
