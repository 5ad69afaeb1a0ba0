#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "models/json.h"
#include "platform/clock.h"

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace qb {

class FilePicker;
class ImportReviewList;
class ImportReviewModel;
class SelectedFileCard;
class StepIndicator;
class StockStore;

struct ImportPageOptions {
  // Without one the desktop's file dialogs are used.
  FilePicker* picker = nullptr;
  std::shared_ptr<const Clock> clock = systemClock();
  // How often the elapsed time of a reading is refreshed.
  std::chrono::milliseconds tick{1000};
};

// "Inventory import": brings products in from a spreadsheet, a PDF document or a photo of a
// list, in three steps: "Upload" (choose and check the file, crop a photo, approve sending a
// photo or document), "Select items" (review every row, edit, include or exclude) and
// "Complete". Reading and committing go through the store's client: the local engine for a
// local business, the service for an online workspace. Nothing reaches the catalogue before
// the reviewed rows are committed, under an import id that makes a repeated commit harmless.
class ImportPage : public QWidget {
  Q_OBJECT

 public:
  enum class Step { Upload = 1, SelectItems = 2, Complete = 3 };

  struct SelectedFile {
    QString name;
    qint64 size = 0;
    QByteArray contents;
  };

  static constexpr qint64 kMaxFileBytes = 5'242'880;
  static constexpr int kMaxContentWidth = 1180;

  explicit ImportPage(StockStore* store, ImportPageOptions options = {}, QWidget* parent = nullptr);
  ~ImportPage() override;

  // State, as the screen shows it.
  Step step() const;
  bool busy() const { return _busy; }
  QString error() const { return _error; }
  QString message() const { return _message; }
  QString progress() const { return _progress; }
  QString importId() const { return _importId; }
  QString requestId() const { return _requestId; }
  QString contentKind() const { return _contentKind; }
  QString uploadKind() const { return _uploadKind; }
  bool failed() const { return _failed; }
  bool consent() const { return _consent; }
  std::optional<int> imported() const { return _imported; }
  const std::optional<SelectedFile>& selectedFile() const { return _selectedFile; }
  // "m:ss" since the current reading started; empty when none runs.
  QString elapsedText() const;
  bool isLocalBusiness() const;
  // Set once the screen has been left; nothing changes on it afterwards.
  bool isLeaving() const { return _leaving; }
  // The extensions the picker offers for a file or an image.
  QStringList allowedExtensions(bool image) const;
  ImportReviewModel* model() const { return _model; }
  ImportReviewList* reviewList() const { return _list; }

  // The screen's operations; the buttons run them.
  QCoro::Task<void> choose(bool image);
  // A file dropped on the upload step, taken as if it had been chosen.
  QCoro::Task<void> takeFile(QString path);
  QCoro::Task<void> readSelected();
  void newImport();
  void setContentKind(const QString& kind);
  void selectItem(std::size_t index, bool include);
  void selectAll(bool include);
  QCoro::Task<void> edit(std::size_t index);
  QCoro::Task<void> commit();
  QCoro::Task<void> startOver();
  void importAnother();
  // "View inventory".
  void leave();
  // The back action and Escape: leaves, after asking when the review holds edited or
  // unchecked items; never while an import is being committed.
  QCoro::Task<void> requestLeave();
  bool reviewChanged() const { return _reviewChanged; }

 signals:
  // The screen is done; its owner removes it.
  void closed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> _take(QString path, bool image);
  QCoro::Task<void> _setRows(Json rows);
  QStringList _categories() const;
  void _startThumbnail();
  QCoro::Task<void> _loadThumbnail(int generation, QByteArray bytes);
  void _render();
  void _renderReview();
  QWidget* _buildUpload();
  QWidget* _buildReview();

  StockStore* _store;
  FilePicker* _picker;
  std::shared_ptr<const Clock> _clock;
  bool _leaving = false;
  bool _committing = false;
  bool _askingToLeave = false;
  bool _reviewChanged = false;  // the user edited or (un)checked items of this review

  // State.
  bool _busy = false;
  QString _error;
  QString _message;
  QString _progress;
  QString _importId;
  QString _contentKind = QStringLiteral("stock");
  std::optional<int> _imported;
  std::optional<SelectedFile> _selectedFile;
  bool _consent = false;
  QString _requestId;
  QString _uploadKind = QStringLiteral("stock");
  bool _failed = false;
  std::optional<QDateTime> _startedAt;
  QImage _thumbnail;
  int _thumbnailGeneration = 0;

  // Widgets.
  QTimer* _ticker;
  QToolButton* _back;
  QVBoxLayout* _body;
  StepIndicator* _steps;
  QLabel* _headline;
  QLabel* _subline;
  QStackedWidget* _stack;
  QScrollArea* _uploadScroll;
  // Progress panel.
  QWidget* _progressPanel;
  SelectedFileCard* _progressFile;
  QLabel* _progressTitle;
  QLabel* _elapsed;
  QLabel* _progressText;
  // Failure panel.
  QWidget* _failurePanel;
  QLabel* _failureText;
  SelectedFileCard* _failureFile;
  QLabel* _failureNote;
  QPushButton* _retry;
  // Completion panel.
  QWidget* _completionPanel;
  QLabel* _completionText;
  QPushButton* _viewInventory;
  QPushButton* _importAnother;
  // Upload step.
  QWidget* _uploadStep;
  QBoxLayout* _cards;
  QPushButton* _chooseFile;
  QPushButton* _chooseImage;
  QLabel* _fileFootnote;
  QLabel* _imageText;
  QButtonGroup* _chips;
  QLabel* _chipText;
  QLabel* _uploadMessage;
  QLabel* _uploadError;
  // Review step.
  QPushButton* _startOver;
  QWidget* _reviewFilePanel;
  SelectedFileCard* _reviewFile;
  QLabel* _selectedFigure;
  QLabel* _totalFigure;
  QLabel* _notSelectedFigure;
  QLabel* _selectionLine;
  QPushButton* _selectAll;
  QPushButton* _clearSelection;
  ImportReviewModel* _model;
  ImportReviewList* _list;
  QProgressBar* _commitProgress;
  QLabel* _commitError;
  QLabel* _statusLine;
  QPushButton* _import;
};

// Shows the import screen over the whole of `window` (the main shell's window or any widget
// the screen should cover) and deletes it once it is closed.
ImportPage* openImportPage(QWidget* window, StockStore* store, FilePicker* picker = nullptr);

}  // namespace qb
