#pragma once

#include <QFrame>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace qb {

struct NoticeAction {
  QString label;
  std::function<void()> onPressed;
};

class NoticeBar;

// A transient message at the bottom of the window. Without an action it goes after
// `duration`; with one it stays until the action is used or the notice is dismissed. A new
// notice replaces the window's current one.
class Notice {
 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  static NoticeBar* show(QWidget* context, const QString& text,
                         std::optional<NoticeAction> action = std::nullopt,
                         std::chrono::milliseconds duration = kDefaultDuration);
  // The notice shown in the window of `context`, if any.
  static NoticeBar* current(QWidget* context);
};

class NoticeBar : public QFrame {
  // Needed by Notice::current, which looks the bars up by type among the window's children.
  Q_OBJECT

 public:
  NoticeBar(QWidget* window, const QString& text, std::optional<NoticeAction> action,
            std::chrono::milliseconds duration);

  QString text() const;
  bool hasAction() const { return _action.has_value(); }
  bool dismissed() const { return _dismissed; }
  void dismiss();

  static constexpr int kMaxWidth = 560;
  static constexpr int kMargin = 16;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  QPointer<QWidget> _window;
  QLabel* _label;
  std::optional<NoticeAction> _action;
  bool _dismissed = false;
};

}  // namespace qb
