#pragma once

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "ui/common/theme.h"

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qb {

class DialogTitle;

// The frame of every form dialog: a header (optional leading icon, the title in at most two
// lines, a close button only when a close callback is given), a divider, the scrolling
// body that takes all the height left, a divider and the row of action buttons sharing the
// width. Sizes and placement come from the window (see showAppFormDialog).
class ProductFormDialog : public QWidget {
  Q_OBJECT

 public:
  explicit ProductFormDialog(const QString& title = {}, QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  // A Material icon name shown in a 36 x 36 box before the title; empty for none.
  void setLeadingIcon(const QString& iconName);

  // The body scrolls inside the frame; the frame takes ownership.
  void setBody(QWidget* body);
  QWidget* body() const { return _body; }

  // Action buttons, left to right, each taking an equal share of the width.
  void addButton(QAbstractButton* button);
  QPushButton* addButton(const QString& text, ButtonVariant variant = ButtonVariant::Filled);

  // With a callback the header shows a close button (tooltip "Cancel") that runs it.
  void setOnClose(std::function<void()> onClose);
  bool hasOnClose() const { return static_cast<bool>(_onClose); }

  // Enter in a field of the dialog presses the default button: the first filled button added,
  // unless another is set here.
  void setDefaultButton(QAbstractButton* button);
  QAbstractButton* defaultButton() const;
  // Escape presses the cancel button: the one added with the text "Cancel", unless another is
  // set here. Without one Escape runs the close callback, or dismisses a dialog that may be
  // dismissed from outside.
  void setCancelButton(QAbstractButton* button);
  QAbstractButton* cancelButton() const { return _cancelButton; }
  // What Escape does (see setCancelButton); false when it did nothing.
  bool cancel(bool barrierDismissible);

  // The controls Tab visits, in the order they are shown: header, body, action row.
  QList<QWidget*> tabStops() const;
  // Where the focus goes when the dialog opens: the control set here, else the first control
  // of the body, else the first action, else the close button.
  QWidget* initialFocus() const;
  // A dialog whose main action is safe to take with Enter at once (confirming a sale) opens
  // on that button; a destructive one leaves this unset and opens on "Cancel".
  void setInitialFocus(QWidget* control) { _initialFocus = control; }

  // Closes the dialog with `value` (or with no value); the first call wins.
  void finishWith(std::any value);
  void dismiss() { finishWith(std::any{}); }
  bool isFinished() const { return _finished; }
  const std::any& result() const { return _result; }

  // Filling a narrow window: square corners and the smaller title.
  bool compact() const { return _compact; }
  void setCompact(bool compact);
  int cornerRadius() const { return _compact ? 0 : 20; }

 signals:
  void finished();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DialogTitle* _title;
  QWidget* _iconBox;
  QToolButton* _closeButton;
  QScrollArea* _scroll;
  QVBoxLayout* _bodyColumn;
  QWidget* _body = nullptr;
  QHBoxLayout* _actions;
  QPointer<QAbstractButton> _cancelButton;
  QPointer<QWidget> _initialFocus;
  std::function<void()> _onClose;
  std::any _result;
  bool _finished = false;
  bool _compact = false;
};

using DialogBuilder = std::function<ProductFormDialog*()>;

// How long the dialog fades in and out.
inline constexpr std::chrono::milliseconds kDialogTransition{150};

// Opens the dialog that `build` makes over the whole window of `context` (above drawers and
// every other element of that window) and waits until it has closed and faded away. The
// result is the value passed to finishWith, or empty when the dialog was dismissed: by
// dismiss(), by a click outside it or Escape when `barrierDismissible` (otherwise those do
// nothing), or because the window went away.
QCoro::Task<std::any> showAppFormDialogValue(
    QWidget* context, DialogBuilder build, bool barrierDismissible = true,
    std::chrono::milliseconds transition = kDialogTransition);

// The typed form: finishWith must have been given a T.
template <typename T>
QCoro::Task<std::optional<T>> showAppFormDialog(
    QWidget* context, DialogBuilder build, bool barrierDismissible = true,
    std::chrono::milliseconds transition = kDialogTransition) {
  auto shown = showAppFormDialogValue(context, std::move(build), barrierDismissible, transition);
  std::any value = co_await std::move(shown);
  if (!value.has_value()) co_return std::nullopt;
  co_return std::any_cast<T>(std::move(value));
}

}  // namespace qb
