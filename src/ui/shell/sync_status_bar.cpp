/*
 * Shows the store's sync state in a strip and lets the user act on work that has not reached the
 * server. SyncStatusBar turns StockStore fields into one status line in statusFor and updates it
 * in refresh, which the constructor runs once. Its Sync button starts the store's refresh, and its
 * local-work button opens the dialog. buildLocalWorkDialog lists the cart count, provisional sales
 * and pending drafts, with an action menu on rejected ones. Each action reaches a StockStore
 * coroutine through runEntryAction and applyEntryOp, after a SaleResolutionDialog note for Resolve
 * or a confirmation for Discard.
 */
#include "ui/shell/sync_status_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/errors.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Absent members read as an empty string, so callers compare and concatenate without checks.
QString field(const Json& object, const char* key) {
  const Json& value = detail::member(object, key);
  return detail::present(value) ? detail::textForm(value) : QString();
}

// Only the exact state cancelled counts; any other or missing state is treated as live.
bool isCancelled(const Json& entry) { return field(entry, "state") == QLatin1String("cancelled"); }

QLabel* plainLabel(const QString& text, QWidget* parent, int size = 13,
                   QFont::Weight weight = QFont::Normal) {
  auto* label = new QLabel(text, parent);
  // Plain text, so names and server messages that contain markup are shown literally rather than
  // rendered.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::font(size, weight));
  return label;
}

QColor mutedColor() { return Theme::colors().onSurfaceVariant; }

// The actions on rejected work.
enum class EntryOp { Retry, Resolve, Review, Discard };

// The store is checked once before dispatch; errors thrown by the store's coroutine are not caught
// here but reach runEntryAction.
QCoro::Task<void> applyEntryOp(QPointer<StockStore> store, EntryOp op, Json entry, QString note) {
  if (!store) co_return;
  switch (op) {
    case EntryOp::Retry: {
      auto retried = store->retryRejectedSale(std::move(entry));
      co_await std::move(retried);
      break;
    }
    case EntryOp::Resolve: {
      auto resolved = store->resolveRejectedSale(std::move(entry), std::move(note));
      co_await std::move(resolved);
      break;
    }
    case EntryOp::Review: {
      auto reviewed = store->reviewRejectedDraft(std::move(entry));
      co_await std::move(reviewed);
      break;
    }
    case EntryOp::Discard: {
      auto discarded = store->discardRejectedDraft(std::move(entry));
      co_await std::move(discarded);
      break;
    }
  }
}

// Runs one action of the local work dialog: on success the dialog closes, on failure it
// stays and the error shows as a notice.
QCoro::Task<void> runEntryAction(QPointer<ProductFormDialog> dialog, QPointer<StockStore> store,
                                 EntryOp op, Json entry, QString note = {}) {
  try {
    auto running = applyEntryOp(std::move(store), op, std::move(entry), std::move(note));
    co_await std::move(running);
    // The dialog may have closed while the action ran, so the guarded pointer is checked before
    // finishing it with true.
    if (dialog) dialog->finishWith(true);
  } catch (const std::exception& error) {
    // Only exceptions derived from std::exception are caught here.
    if (dialog) Notice::show(dialog, errorText(error));
  }
}

QCoro::Task<bool> confirmDiscard(QPointer<QWidget> context) {
  if (!context) co_return false;
  // The builder runs only when the dialog is shown; Keep finishes with false, Discard with true.
  DialogBuilder build = [] {
    auto* frame = new ProductFormDialog(QStringLiteral("Discard this rejected draft?"));
    frame->setObjectName(QStringLiteral("discardDraftDialog"));
    QLabel* text = plainLabel(QStringLiteral("This draft was rejected by the server. This "
                                             "removes its local copy; no stock or sales will "
                                             "change."),
                              frame, 14);
    frame->setBody(text);
    QPushButton* keep = frame->addButton(QStringLiteral("Keep"), ButtonVariant::Outlined);
    keep->setObjectName(QStringLiteral("keep"));
    QPushButton* discard = frame->addButton(QStringLiteral("Discard"), ButtonVariant::Filled);
    discard->setObjectName(QStringLiteral("discard"));
    QObject::connect(keep, &QPushButton::clicked, frame, [frame] { frame->finishWith(false); });
    QObject::connect(discard, &QPushButton::clicked, frame, [frame] { frame->finishWith(true); });
    return frame;
  };
  auto asked = showAppFormDialog<bool>(context.data(), std::move(build));
  const std::optional<bool> answer = co_await std::move(asked);
  // A dialog closed without either button yields no value, which counts as Keep.
  co_return answer.value_or(false);
}

// One entry of the dialog: title, subtitle and, for rejected work, a menu of actions.
QWidget* entryRow(const QString& title, const QString& subtitle, QMenu** menu,
                  const QString& menuName, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("localWorkEntry"));
  row->setStyleSheet(QStringLiteral("#localWorkEntry { border: 1px solid %1; border-radius: "
                                    "12px; background: white; }")
                         .arg(Theme::colors().outlineVariant.name()));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(14, 10, 6, 10);
  line->setSpacing(8);
  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  QLabel* heading = plainLabel(title, row, 14, QFont::Bold);
  heading->setObjectName(QStringLiteral("entryTitle"));
  QLabel* detail = plainLabel(subtitle, row, 12);
  detail->setObjectName(QStringLiteral("entrySubtitle"));
  QPalette muted = detail->palette();
  muted.setColor(QPalette::WindowText, mutedColor());
  detail->setPalette(muted);
  text->addWidget(heading);
  text->addWidget(detail);
  line->addLayout(text, 1);
  // A non-null menu pointer asks for the action button: the menu is created, parented to the
  // button so it goes with the row, and handed back through the pointer; without it the caller's
  // menu stays null.
  if (menu) {
    auto* button = new QToolButton(row);
    // The object name carries the entry id, for example saleMenu-42, so each row's menu can be
    // found by name.
    button->setObjectName(menuName);
    button->setAccessibleName(QStringLiteral("Actions"));
    button->setToolTip(QStringLiteral("Actions"));
    button->setIcon(Icons::icon(QStringLiteral("more_vert"), Theme::colors().onSurface, 22));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    // InstantPopup opens the menu on the first click, and the style sheet hides the arrow Qt would
    // otherwise draw.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    *menu = new QMenu(button);
    button->setMenu(*menu);
    line->addWidget(button, 0, Qt::AlignTop);
  }
  return row;
}

// Three lines: customer and total, the recorded payments, and the outcome, which prefers
// resolution, then error, then the awaiting note. Payments cash 5 and card 3 give "Recorded
// payments: cash: …, card: …" with amounts formatted by money; with no payments array the line
// ends after the colon.
QString saleSubtitle(const Json& sale) {
  const Json& payload = detail::member(sale, "payload");
  QStringList payments;
  const Json& recorded = detail::member(payload, "payments");
  if (recorded.is_array()) {
    for (const Json& payment : recorded) {
      payments << field(payment, "payment_method") + QStringLiteral(": ") +
                      money(detail::toDouble(detail::member(payment, "amount")));
    }
  }
  QString outcome = field(sale, "resolution");
  if (outcome.isEmpty()) outcome = field(sale, "error");
  if (outcome.isEmpty()) {
    outcome = QStringLiteral("Awaiting server stock check. Not a confirmed invoice.");
  }
  return isolatedName(field(payload, "customer_name")) + QStringLiteral(" • ") +
         money(detail::toDouble(detail::member(sale, "total"))) + QLatin1Char('\n') +
         QStringLiteral("Recorded payments: ") + payments.join(QStringLiteral(", ")) +
         QLatin1Char('\n') + outcome;
}

}  // namespace

SyncStatusBar::SyncStatusBar(StockStore* store, QWidget* parent) : QFrame(parent), _store(store) {
  setObjectName(QStringLiteral("syncStatusBar"));
  setStyleSheet(QStringLiteral("#syncStatusBar { background: %1; border-bottom: 1px solid %2; }")
                    .arg(Theme::tone(Theme::colors().seed, 10, 96).name(),
                         Theme::colors().outlineVariant.name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 6, 16, 6);
  row->setSpacing(8);
  _status = new QLabel(this);
  _status->setObjectName(QStringLiteral("syncStatus"));
  _status->setTextFormat(Qt::PlainText);
  _status->setWordWrap(true);
  _status->setFont(Theme::font(12));
  // Small type, at most three lines.
  _status->setMaximumHeight(QFontMetrics(_status->font()).lineSpacing() * 3 + 2);
  // Ignored width lets the label shrink to the space the buttons leave and wrap there, instead of
  // widening the bar to fit one long line.
  _status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(_status, 1);

  _sync = new QPushButton(QStringLiteral("Sync"), this);
  _sync->setObjectName(QStringLiteral("syncNow"));
  Theme::setButtonVariant(_sync, ButtonVariant::Text);
  connect(_sync, &QPushButton::clicked, this, [this] {
    if (!_store) return;
    // refresh never raises; a failed fetch lands in syncError.
    auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
      try {
        auto refreshing = store->refresh();
        co_await std::move(refreshing);
      } catch (const std::exception& error) {
        qWarning("Sync failed: %s", error.what());
      }
    };
    run(_store);
  });
  row->addWidget(_sync);

  _localWork = new QToolButton(this);
  _localWork->setObjectName(QStringLiteral("localDrafts"));
  _localWork->setToolTip(QStringLiteral("Local drafts"));
  _localWork->setAccessibleName(QStringLiteral("Local drafts"));
  _localWork->setIcon(Icons::icon(QStringLiteral("pending_actions"), Theme::colors().primary, 22));
  _localWork->setIconSize(QSize(22, 22));
  _localWork->setFixedSize(38, 38);
  _localWork->setAutoRaise(true);
  connect(_localWork, &QToolButton::clicked, this,
          [this] { showLocalWorkDialog(QPointer<QWidget>(this), _store); });
  row->addWidget(_localWork);
  // Sets the first status text, button state and button visibility from the store.
  refresh();
}

QString SyncStatusBar::statusFor(const StockStore& store) {
  // A save error replaces the whole line; none of the sync counts are shown while it is set.
  if (store.saveError) return *store.saveError;
  const QString synced = store.stockSyncedAt ? displayDateTime(store.stockSyncedAt->toLocalTime())
                                             : QStringLiteral("Not yet synced");
  // Cancelled provisional sales are left out: with three saved and one cancelled the line counts 2
  // provisional sales, while drafts are counted as they stand.
  const auto provisional =
      std::count_if(store.provisionalSales.begin(), store.provisionalSales.end(),
                    [](const Json& sale) { return !isCancelled(sale); });
  QString text =
      store.user.businessName + QStringLiteral(" • Last sync: ") + synced + QStringLiteral(" • ") +
      countOf(qint64(store.pendingDrafts.size()), QStringLiteral("draft"),
              QStringLiteral("drafts")) +
      QStringLiteral(" • ") +
      countOf(provisional, QStringLiteral("provisional sale"), QStringLiteral("provisional sales"));
  // Says what the till allows now: provisional sales where this PC may take them.
  if (!store.online) {
    text += QStringLiteral(" • Offline: browse inventory and prepare orders");
    text += store.canQueueOfflineSale()
                ? QStringLiteral("; sales are saved on this PC and checked at the next sync")
                : QStringLiteral("; new sales need the internet");
  }
  return text;
}

void SyncStatusBar::refresh() {
  // A missing or disposed store leaves the last text and button states in place.
  if (!_store || _store->disposed) return;
  _status->setText(statusFor(*_store));
  // Disabled while the store is syncing, so a second refresh cannot be started from this button
  // during the first.
  _sync->setEnabled(!_store->syncing);
  // Any provisional sale keeps the button shown, cancelled ones included, unlike the count in the
  // status line.
  _localWork->setVisible(_store->hasUnsyncedWork() || !_store->provisionalSales.empty());
}

QString SyncStatusBar::statusText() const { return _status->text(); }

// isHidden reflects setVisible alone, so this answers correctly even before the bar is on screen.
bool SyncStatusBar::localWorkOffered() const { return !_localWork->isHidden(); }

// The store must be non-null, as it is dereferenced throughout; the action lambdas run later, so
// they capture guarded copies of dialog and store.
ProductFormDialog* buildLocalWorkDialog(StockStore* store) {
  auto* frame = new ProductFormDialog(QStringLiteral("Local work on this device"));
  frame->setObjectName(QStringLiteral("localWorkDialog"));
  QPointer<ProductFormDialog> dialog(frame);
  QPointer<StockStore> guarded(store);

  auto* body = new QWidget;
  body->setMaximumWidth(420);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // The first text fits a store that can write online or cannot queue offline sales; only an
  // offline store that may queue is told new sales are saved on this PC. The label reads, for
  // example, 3 cart lines followed by that text.
  const QString sales =
      store->canWriteOnline() || !store->canQueueOfflineSale()
          ? QStringLiteral(
                " cart lines. New sales require internet. Previously saved provisional "
                "sales remain available for reconciliation. Sync or resolve local "
                "work before signing out.")
          : QStringLiteral(
                " cart lines. Without internet, new sales are saved on this PC as "
                "provisional sales and checked by the server at the next sync. Sync "
                "or resolve local work before signing out.");
  column->addWidget(plainLabel(QString::number(store->cart.size()) + sales, body, 14));

  const bool canWrite = store->canWriteOnline();
  for (const Json& sale : store->provisionalSales) {
    const QString state = field(sale, "state");
    // Sales get actions only when they need attention and the store can write online; drafts below
    // need only the state.
    const bool rejected = state == QLatin1String("needs attention") && canWrite;
    QMenu* menu = nullptr;
    column->addWidget(entryRow(field(sale, "label") + QStringLiteral(" — ") + state,
                               saleSubtitle(sale), rejected ? &menu : nullptr,
                               QStringLiteral("saleMenu-") + field(sale, "id"), body));
    if (!menu) continue;
    QAction* retry = menu->addAction(QStringLiteral("Retry unchanged sale"));
    // Each lambda holds its own copy of the entry, so it stays valid after the loop has moved on.
    QObject::connect(retry, &QAction::triggered, frame, [dialog, guarded, sale] {
      runEntryAction(dialog, guarded, EntryOp::Retry, sale);
    });
    QAction* resolve = menu->addAction(QStringLiteral("Record resolution / cancel"));
    QObject::connect(resolve, &QAction::triggered, frame, [dialog, guarded, sale] {
      auto run = [](QPointer<ProductFormDialog> dialog, QPointer<StockStore> store,
                    Json sale) -> QCoro::Task<void> {
        if (!dialog) co_return;
        // The resolution dialog opens over this one; a dismissal yields no note and nothing
        // further happens.
        DialogBuilder build = &SaleResolutionDialog::build;
        auto asked = showAppFormDialog<QString>(dialog.data(), std::move(build));
        const std::optional<QString> note = co_await std::move(asked);
        // Both pointers are checked again because the dialog may have closed, or the store gone,
        // while the note dialog was open.
        if (!note || !dialog || !store) co_return;
        auto running = runEntryAction(dialog, store, EntryOp::Resolve, std::move(sale), *note);
        co_await std::move(running);
      };
      run(dialog, guarded, sale);
    });
  }

  for (const Json& draft : store->pendingDrafts) {
    const QString state = field(draft, "state");
    const bool rejected = state == QLatin1String("needs attention");
    // A draft's server error becomes the subtitle; without one the default upload note is shown.
    QString subtitle = field(draft, "error");
    if (subtitle.isEmpty()) {
      subtitle = QStringLiteral("Will upload after reconnecting; stock is not reserved.");
    }
    QMenu* menu = nullptr;
    column->addWidget(
        entryRow(isolatedName(field(detail::member(draft, "payload"), "customer_name")) +
                     QStringLiteral(" — ") + state,
                 subtitle, rejected ? &menu : nullptr,
                 QStringLiteral("draftMenu-") + field(draft, "id"), body));
    if (!menu) continue;
    QAction* review = menu->addAction(QStringLiteral("Move to cart for review"));
    QObject::connect(review, &QAction::triggered, frame, [dialog, guarded, draft] {
      runEntryAction(dialog, guarded, EntryOp::Review, draft);
    });
    QAction* discard = menu->addAction(QStringLiteral("Discard rejected draft"));
    QObject::connect(discard, &QAction::triggered, frame, [dialog, guarded, draft] {
      auto run = [](QPointer<ProductFormDialog> dialog, QPointer<StockStore> store,
                    Json draft) -> QCoro::Task<void> {
        // Confirmation opens over the local-work dialog; discarding goes ahead only on an explicit
        // yes and while dialog and store still exist.
        QPointer<QWidget> context(dialog.data());
        auto asked = confirmDiscard(std::move(context));
        const bool yes = co_await std::move(asked);
        if (!yes || !dialog || !store) co_return;
        auto running = runEntryAction(dialog, store, EntryOp::Discard, std::move(draft));
        co_await std::move(running);
      };
      run(dialog, guarded, draft);
    });
  }
  column->addStretch(1);
  frame->setBody(body);

  QPushButton* close = frame->addButton(QStringLiteral("Close"), ButtonVariant::Tonal);
  close->setObjectName(QStringLiteral("close"));
  // Close dismisses instead of finishing with a value.
  QObject::connect(close, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
  return frame;
}

QCoro::Task<void> showLocalWorkDialog(QPointer<QWidget> context, QPointer<StockStore> store) {
  if (!context || !store) co_return;
  // The builder runs when the dialog is shown and reads the store through the guarded pointer at
  // that time.
  DialogBuilder build = [store]() { return buildLocalWorkDialog(store.data()); };
  try {
    auto shown = showAppFormDialogValue(context.data(), std::move(build));
    co_await std::move(shown);
  } catch (const std::exception& error) {
    // Errors from building or showing the dialog become a notice over the context, if it still
    // exists.
    if (context) Notice::show(context, errorText(error));
  }
}

SaleResolutionDialog::SaleResolutionDialog(ProductFormDialog* frame) : _frame(frame) {
  setMaximumWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(plainLabel(
      QStringLiteral("This does not issue a refund or change server stock. Record what happened "
                     "to the goods and any money already received. The resolution remains on "
                     "this device until logout."),
      this, 14));
  auto* label =
      plainLabel(QStringLiteral("Resolution / refund reference"), this, 13, QFont::DemiBold);
  column->addWidget(label);
  _note = new QPlainTextEdit(this);
  _note->setObjectName(QStringLiteral("resolutionNote"));
  _note->setAccessibleName(QStringLiteral("Resolution / refund reference"));
  // Tab moves focus on to the checkbox instead of typing a tab character into the note.
  _note->setTabChangesFocus(true);
  const int lines = QFontMetrics(_note->font()).lineSpacing() * 3;
  // Room for three lines of text plus 18 px.
  _note->setFixedHeight(lines + 18);
  label->setBuddy(_note);
  column->addWidget(_note);
  _reconciled =
      new QCheckBox(QStringLiteral("Goods and any payment/refund have been reconciled."), this);
  _reconciled->setObjectName(QStringLiteral("reconciled"));
  column->addWidget(_reconciled);
  column->addStretch(1);

  // The buttons go onto the frame's button row, not into this widget's column.
  QPushButton* keep = frame->addButton(QStringLiteral("Keep sale"), ButtonVariant::Outlined);
  keep->setObjectName(QStringLiteral("keepSale"));
  _record = frame->addButton(QStringLiteral("Record cancellation"), ButtonVariant::Filled);
  _record->setObjectName(QStringLiteral("recordCancellation"));
  connect(keep, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
  connect(_record, &QPushButton::clicked, frame, [this] {
    // The enabled state is checked again so the note is only returned when refreshButton allows
    // it.
    if (!_record->isEnabled()) return;
    // The trimmed note is the QString that showAppFormDialog<QString> hands back to the caller.
    _frame->finishWith(_note->toPlainText().trimmed());
  });
  connect(_note, &QPlainTextEdit::textChanged, this, &SaleResolutionDialog::refreshButton);
  connect(_reconciled, &QCheckBox::toggled, this, &SaleResolutionDialog::refreshButton);
  // Starts disabled: the checkbox is clear and the note empty.
  refreshButton();
}

void SaleResolutionDialog::refreshButton() {
  // Both are needed: a ticked box with a note of only spaces keeps the button disabled, as does a
  // note without the tick.
  _record->setEnabled(_reconciled->isChecked() && !_note->toPlainText().trimmed().isEmpty());
}

ProductFormDialog* SaleResolutionDialog::build() {
  auto* frame = new ProductFormDialog(QStringLiteral("Resolve rejected provisional sale"));
  frame->setObjectName(QStringLiteral("saleResolutionDialog"));
  // The body keeps the frame pointer to add its buttons and to finish it, so the frame is created
  // first.
  frame->setBody(new SaleResolutionDialog(frame));
  return frame;
}

}  // namespace qb
