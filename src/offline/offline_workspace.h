#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "models/app_user.h"
#include "models/json.h"
#include "offline/local_documents.h"
#include "platform/clock.h"

namespace qb {

// The PC-side cache of one user's view of one online business: the snapshot of the
// service's data, the draft of local work and the cached sign-in identity (the offline
// lease), kept as documents in a LocalDocuments store.
//
// Document names: "snapshot:" + workspaceKey(), "draft:" + workspaceKey(), "ledger:" +
// workspaceKey() and "active:" + scope(). The workspace key is the JSON text ["{origin}","{business
// id}",{user id}], so another user or business on the same PC gets its own snapshot and draft,
// while the identity is kept per scope.
//
// Lifetime: the tasks of a workspace keep what they need alive themselves, so a draft save
// that nobody awaits may outlive the workspace; the owner still awaits waitForDraftWrites()
// (or clear()) before it closes the documents.
class OfflineWorkspace {
 public:
  OfflineWorkspace(std::shared_ptr<LocalDocuments> documents, QString origin, AppUser user,
                   QString scope, std::shared_ptr<const Clock> clock = systemClock());
  ~OfflineWorkspace();
  OfflineWorkspace(const OfflineWorkspace&) = delete;
  OfflineWorkspace& operator=(const OfflineWorkspace&) = delete;

  static QString workspaceKeyFor(const QString& origin, const AppUser& user);
  static QString snapshotDocument(const QString& workspaceKey);
  static QString draftDocument(const QString& workspaceKey);
  static QString activeDocument(const QString& scope);
  static QString ledgerDocument(const QString& workspaceKey);

  // The cached identity of `scope`, when one is stored, names a business and its lease
  // (offline_until) is still running.
  static QCoro::Task<std::optional<AppUser>> active(
      std::shared_ptr<LocalDocuments> documents, QString scope,
      std::shared_ptr<const Clock> clock = systemClock());

  const QString& workspaceKey() const;
  const QString& scope() const;
  const AppUser& user() const;
  // The store hands over the user re-read by each sync; the workspace key stays as it was.
  void setUser(AppUser user);
  const std::shared_ptr<const Clock>& clock() const;

  // The current snapshot (an empty object until restored or synced). The reference stays
  // valid until the next successful apply, forgetProducts or restore.
  const Json& snapshot() const;
  // The current draft (an empty object until restored or saved).
  const Json& draft() const;

  // Reads the snapshot and the draft into memory. True when the snapshot is not empty and
  // the lease is valid.
  QCoro::Task<bool> restore();

  // The user's offline_until lies after the clock's now.
  bool leaseValid() const;

  // Stores the user's JSON form as the cached identity of the scope.
  QCoro::Task<void> saveIdentity();

  // Removes the cached identity: the next start needs a connection and a sign-in. The
  // snapshot and draft stay.
  QCoro::Task<void> lock();

  // The last credit ledger the service gave (with its "taken_at"), kept as it came for when
  // the service cannot be reached; none before the first.
  QCoro::Task<void> saveLedger(Json ledger);
  QCoro::Task<std::optional<Json>> savedLedger();

  // After every draft write issued before it: removes the identity, the snapshot, the draft
  // and the ledger documents. The in-memory snapshot and draft are left as they are.
  QCoro::Task<void> clear();

  // Makes a JSON-only deep copy of `draft` the in-memory draft at once and writes it after
  // every earlier draft write has finished, successfully or not. The task reports the outcome
  // of this write only.
  QCoro::Task<void> saveDraft(Json draft);

  // Completes when every draft write issued so far has finished; never fails.
  QCoro::Task<void> waitForDraftWrites();

  // Copies of the rows of `collection` in stored order; empty when there is none.
  QList<Json> rows(const QString& collection) const;

  // A copy of the snapshot's versions object, or an empty object.
  Json versions() const;

  // Merges a sync pull answer into the snapshot and writes it; the in-memory snapshot
  // changes only once the write succeeded. Fails with a StateError, writing nothing, when the
  // answer belongs to another business or user or is not of the expected form. Snapshot
  // changes run one after another in the order they were asked for.
  QCoro::Task<void> apply(Json answer);

  // Drops the given product ids from the snapshot's products and their versions and writes
  // the snapshot.
  QCoro::Task<void> forgetProducts(QSet<QString> ids);

 private:
  struct State;

  // Makes the next snapshot from the current one with `change` (off the window's thread),
  // writes it and publishes it, after every snapshot change issued earlier.
  static QCoro::Task<void> changeSnapshot(std::shared_ptr<State> state,
                                          std::function<Json(const Json&)> change);

  std::shared_ptr<State> _state;
};

// A new operation id: 16 secure random bytes as 32 lower-case hexadecimal digits.
QString operationId();

}  // namespace qb
