#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVariantAnimation;

namespace qb {

// The ring, the circling dot and the splash mark of the start-up screen. The ring eases to
// the progress it is given; the dot turns once every 1.8 s while the emblem is shown and the
// whole emblem breathes with it.
class StartupEmblem : public QWidget {
  Q_OBJECT

 public:
  explicit StartupEmblem(QWidget* parent = nullptr);

  void setProgress(double progress);
  // The progress drawn now (moves towards the target over 420 ms).
  double shownProgress() const { return _shown; }
  bool turning() const;
  QSize sizeHint() const override { return {168, 168}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _target = 0;
  double _shown = 0;
  double _turn = 0;  // 0 to 1
  QVariantAnimation* _progressAnimation;
  QVariantAnimation* _turnAnimation;
  QPixmap _mark;
};

// The screen of a session restore: its progress and stage, or the failure with "Try again".
class StartupPage : public QWidget {
  Q_OBJECT

 public:
  explicit StartupPage(std::function<void()> retry, QWidget* parent = nullptr);

  // progress 0 to 1; an error replaces the progress with the failure card.
  void setState(double progress, const QString& stage, const std::optional<QString>& error);

  bool showingError() const;
  QString stageText() const;
  QString percentText() const;
  QString errorText() const;
  QPushButton* retryButton() const { return _retry; }
  StartupEmblem* emblem() const { return _emblem; }

 private:
  std::function<void()> _onRetry;
  QStackedLayout* _views;
  QWidget* _progressView;
  QWidget* _errorView;
  StartupEmblem* _emblem;
  QLabel* _stage;
  QGraphicsOpacityEffect* _stageFade;
  QVariantAnimation* _stageAnimation;
  QLabel* _percent;
  QLabel* _error;
  QPushButton* _retry;
};

}  // namespace qb
