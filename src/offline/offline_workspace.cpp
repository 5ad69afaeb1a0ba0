/*
 * Implements the workspace cache on top of a LocalDocuments store, keeping all mutable state in
 * one shared State that each task copies so that it can outlive the workspace. Draft writes and
 * clear() run in order through draftChain, and snapshot changes run in order through
 * snapshotChain. Each joins its chain by putting a fresh promise's future in place and then
 * awaiting the one it displaced. A snapshot change checks its input on the caller's thread, builds
 * the new snapshot and its stored copy off the thread, writes it, and only then swaps in the new
 * immutable pointer.
 */
#include "offline/offline_workspace.h"

#include "platform/off_thread.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "models/coercion.h"
#include "platform/secure_random.h"

namespace qb {

// Held through shared_ptr by the workspace and by each task that copies the pointer, so a pending
// write still finds its store, key and chains after the workspace is gone.
struct OfflineWorkspace::State {
  std::shared_ptr<LocalDocuments> documents;
  std::shared_ptr<const Clock> clock;
  QString key;
  QString scope;
  AppUser user;
  // Immutable once published, so a merge can read it on a worker thread while the window
  // keeps reading it.
  std::shared_ptr<const Json> snapshot;
  // saveDraft replaces this at once, before its write is queued, so it can be ahead of what is
  // stored.
  Json draft;
  // Each finishes when the last change issued so far has finished, whatever its outcome.
  QFuture<void> draftChain;
  QFuture<void> snapshotChain;
};

namespace {

QString differentWorkspaceMessage() {
  return QStringLiteral("Sync response belongs to a different workspace.");
}

QString malformedAnswerMessage() { return QStringLiteral("Sync response is malformed."); }

// The lease holds only while offline_until is strictly later than now; a user without
// offline_until never has one.
bool leaseValidFor(const AppUser& user, const Clock& clock) {
  return user.offlineUntil.has_value() && *user.offlineUntil > clock.nowUtc();
}

// One place in a chain of changes: `previous` finishes when every earlier change has, `done`
// is finished by this change (or on its destruction, should the task be torn down).
struct ChainLink {
  QFuture<void> previous;
  QPromise<void> done;
};

// The chain holds the new link's future before the caller awaits anything, so a later joiner waits
// on this link even while this link still waits on its own predecessor. For example, after links A
// and then B, B.previous is A's future and the chain holds B's future.
ChainLink joinChain(QFuture<void>& chain) {
  ChainLink link;
  link.done.start();
  link.previous = std::exchange(chain, link.done.future());
  return link;
}

// A member of an object, or nothing (no insertion on a missing key).
const Json* find(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Snapshot row keys and the ids in remove and upsert are all compared in this text form.
std::string idText(const Json& id) { return detail::textForm(id).toStdString(); }

// business_id must be a string equal to the user's businessId, and user_id a number equal to
// user.id compared as double; a missing, mistyped or different value throws.
void requireSameWorkspace(const Json& answer, const AppUser& user) {
  const Json* business = find(answer, "business_id");
  const Json* userId = find(answer, "user_id");
  const bool sameBusiness = business && business->is_string() &&
                            QString::fromStdString(business->get<std::string>()) == user.businessId;
  const bool sameUser =
      userId && userId->is_number() && userId->get<double>() == static_cast<double>(user.id);
  if (!sameBusiness || !sameUser) throw StateError(differentWorkspaceMessage());
}

// A missing or null collections member is accepted as "no changes". Otherwise every entry needs
// remove and upsert arrays, and every upserted row an object with a non-null id, so mergeRows can
// call at("id") without failing.
void requireWellFormed(const Json& answer) {
  const Json* collections = find(answer, "collections");
  if (!collections || collections->is_null()) return;
  if (!collections->is_object()) throw StateError(malformedAnswerMessage());
  for (const auto& change : collections->items()) {
    const Json* remove = find(change.value(), "remove");
    const Json* upsert = find(change.value(), "upsert");
    if (!remove || !remove->is_array() || !upsert || !upsert->is_array()) {
      throw StateError(malformedAnswerMessage());
    }
    for (const Json& row : *upsert) {
      const Json* id = find(row, "id");
      if (!id || id->is_null()) throw StateError(malformedAnswerMessage());
    }
  }
}

// The rows of one collection after deleting `remove` and then upserting `upsert` in order: a
// replaced row keeps its place, a new one goes to the end. Built in one pass with an index,
// because an ordered object finds a key by walking its members.
Json mergeRows(Json rows, const Json& remove, const Json& upsert) {
  // For example, rows {1,2,3}, remove [2] and upsert [3', 4, 2'] give 1, 3', 4, 2': row 3 keeps
  // its place, while the removed-then-upserted 2 counts as new and goes last.
  std::unordered_set<std::string> removed;
  for (const Json& id : remove) removed.insert(idText(id));

  std::unordered_map<std::string, const Json*> latest;
  std::vector<std::string> appended;
  std::unordered_set<std::string> kept;
  // Requires rows to be an object; mergePull always passes one. Keys that are removed are left out
  // of kept, so upserting them again appends them.
  for (const auto& [key, value] : rows.get_ref<Json::object_t&>()) {
    if (!removed.count(key)) kept.insert(key);
  }
  for (const Json& row : upsert) {
    std::string key = idText(row.at("id"));
    // The second member is true only on the first insertion, so a repeated id keeps its first
    // place in appended while the last row with that id wins.
    const bool isNew = latest.insert_or_assign(key, &row).second;
    if (isNew && !kept.count(key)) appended.push_back(std::move(key));
  }

  Json merged = Json::object();
  auto& members = merged.get_ref<Json::object_t&>();
  auto& old = rows.get_ref<Json::object_t&>();
  members.reserve(kept.size() + appended.size());
  // Rows that are not replaced are moved out of `rows`, which this function owns by value, instead
  // of being copied.
  for (auto& [key, value] : old) {
    if (removed.count(key)) continue;
    auto replacement = latest.find(key);
    if (replacement != latest.end()) {
      members.emplace_back(key, *replacement->second);
    } else {
      members.emplace_back(key, std::move(value));
    }
  }
  for (const std::string& key : appended) members.emplace_back(key, *latest.at(key));
  return merged;
}

// Copies the member, or gives JSON null when it is missing or `object` is not an object.
Json memberOrNull(const Json& object, const std::string& key) {
  const Json* value = find(object, key);
  return value ? *value : Json();
}

// The snapshot after a (checked) pull answer. Collections absent from the answer keep their
// rows but lose their version, so the next pull asks for them from scratch.
Json mergePull(const Json& current, const Json& answer) {
  // Works on a copy, because `current` is the published snapshot that the window may still be
  // reading.
  Json snapshot = current.is_object() ? current : Json::object();
  Json collections = Json::object();
  // A collections member that is not an object is dropped and replaced by an empty one.
  if (auto it = snapshot.find("collections"); it != snapshot.end() && it->is_object()) {
    collections = std::move(*it);
  }
  Json versions = Json::object();
  const Json* changes = find(answer, "collections");
  if (changes && changes->is_object()) {
    for (const auto& change : changes->items()) {
      const std::string& name = change.key();
      auto existing = collections.find(name);
      // A collection that is new, or not an object, starts from no rows.
      Json rows = existing != collections.end() && existing->is_object() ? std::move(*existing)
                                                                         : Json::object();
      Json merged =
          mergeRows(std::move(rows), change.value().at("remove"), change.value().at("upsert"));
      // The iterator is still valid here because nothing was inserted into collections since the
      // find.
      if (existing != collections.end()) {
        *existing = std::move(merged);
      } else {
        collections[name] = std::move(merged);
      }
      // versions is rebuilt only from the collections in this answer, and a missing per-collection
      // versions member becomes null.
      versions[name] = memberOrNull(change.value(), "versions");
    }
  }
  snapshot["collections"] = std::move(collections);
  snapshot["versions"] = std::move(versions);
  // These three members are replaced on every pull and become null when the answer leaves them
  // out.
  snapshot["total"] = memberOrNull(answer, "total");
  snapshot["unread_total"] = memberOrNull(answer, "unread_total");
  snapshot["synced_at"] = memberOrNull(answer, "synced_at");
  return snapshot;
}

// Copies the members not named in `keys`, keeping their order.
Json withoutKeys(const Json& object, const std::unordered_set<std::string>& keys) {
  Json kept = Json::object();
  auto& members = kept.get_ref<Json::object_t&>();
  for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
    if (!keys.count(key)) members.emplace_back(key, value);
  }
  return kept;
}

// Only a products member that is an object is filtered, in collections and in versions; other
// members and types pass through unchanged.
Json withoutProducts(const Json& current, const std::unordered_set<std::string>& ids) {
  Json snapshot = current.is_object() ? current : Json::object();
  for (const char* section : {"collections", "versions"}) {
    auto it = snapshot.find(section);
    if (it == snapshot.end() || !it->is_object()) continue;
    auto products = it->find("products");
    if (products != it->end() && products->is_object()) *products = withoutKeys(*products, ids);
  }
  return snapshot;
}

// The new snapshot to publish and a copy of it for the documents store, both made off the
// window's thread.
struct PreparedSnapshot {
  std::shared_ptr<const Json> snapshot;
  Json stored;
};

// Two copies: the stored one can be moved into the write while the published one stays immutable.
// Both are made inside the worker lambda of changeSnapshot.
PreparedSnapshot prepare(Json snapshot) {
  PreparedSnapshot prepared;
  prepared.stored = snapshot;
  prepared.snapshot = std::make_shared<const Json>(std::move(snapshot));
  return prepared;
}

}  // namespace

// The key is fixed here from the user given now; setUser does not change it. Both chains start as
// ready futures, so the first link waits for nothing.
OfflineWorkspace::OfflineWorkspace(std::shared_ptr<LocalDocuments> documents, QString origin,
                                   AppUser user, QString scope, std::shared_ptr<const Clock> clock)
    : _state(std::make_shared<State>()) {
  _state->documents = std::move(documents);
  _state->clock = std::move(clock);
  _state->key = workspaceKeyFor(origin, user);
  _state->scope = std::move(scope);
  _state->user = std::move(user);
  _state->snapshot = std::make_shared<const Json>(Json::object());
  _state->draft = Json::object();
  _state->draftChain = QtFuture::makeReadyFuture();
  _state->snapshotChain = QtFuture::makeReadyFuture();
}

OfflineWorkspace::~OfflineWorkspace() = default;

// For example, origin "o", business "b" and user id 7 give the text ["o","b",7].
QString OfflineWorkspace::workspaceKeyFor(const QString& origin, const AppUser& user) {
  const Json key = Json::array({origin.toStdString(), user.businessId.toStdString(), user.id});
  return QString::fromStdString(key.dump());
}

QString OfflineWorkspace::snapshotDocument(const QString& workspaceKey) {
  return QStringLiteral("snapshot:") + workspaceKey;
}

QString OfflineWorkspace::draftDocument(const QString& workspaceKey) {
  return QStringLiteral("draft:") + workspaceKey;
}

QString OfflineWorkspace::ledgerDocument(const QString& workspaceKey) {
  return QStringLiteral("ledger:") + workspaceKey;
}

QCoro::Task<void> OfflineWorkspace::saveLedger(Json ledger) {
  std::shared_ptr<State> state = _state;
  QString name = ledgerDocument(state->key);
  co_await state->documents->write(std::move(name), std::move(ledger));
}

QCoro::Task<std::optional<Json>> OfflineWorkspace::savedLedger() {
  std::shared_ptr<State> state = _state;
  QString name = ledgerDocument(state->key);
  std::optional<Json> found = co_await state->documents->read(std::move(name));
  co_return found;
}

QString OfflineWorkspace::activeDocument(const QString& scope) {
  return QStringLiteral("active:") + scope;
}

const QString& OfflineWorkspace::workspaceKey() const { return _state->key; }
const QString& OfflineWorkspace::scope() const { return _state->scope; }
const AppUser& OfflineWorkspace::user() const { return _state->user; }
void OfflineWorkspace::setUser(AppUser user) { _state->user = std::move(user); }
const std::shared_ptr<const Clock>& OfflineWorkspace::clock() const { return _state->clock; }
const Json& OfflineWorkspace::snapshot() const { return *_state->snapshot; }
const Json& OfflineWorkspace::draft() const { return _state->draft; }

bool OfflineWorkspace::leaseValid() const { return leaseValidFor(_state->user, *_state->clock); }

// An identity without a business, or with an expired lease, gives nothing, and the stored document
// is left in place.
QCoro::Task<std::optional<AppUser>> OfflineWorkspace::active(
    std::shared_ptr<LocalDocuments> documents, QString scope, std::shared_ptr<const Clock> clock) {
  QString name = activeDocument(scope);
  std::optional<Json> stored = co_await documents->read(std::move(name));
  if (!stored) co_return std::nullopt;
  AppUser user = AppUser::fromJson(*stored);
  if (user.businessId.isEmpty() || !leaseValidFor(user, *clock)) co_return std::nullopt;
  co_return user;
}

// Reads the snapshot and then the draft, and replaces the in-memory pair only after both reads
// succeeded, so a failed read leaves memory as it was. A missing document becomes an empty object.
QCoro::Task<bool> OfflineWorkspace::restore() {
  std::shared_ptr<State> state = _state;
  QString snapshotName = snapshotDocument(state->key);
  std::optional<Json> snapshot = co_await state->documents->read(std::move(snapshotName));
  QString draftName = draftDocument(state->key);
  std::optional<Json> draft = co_await state->documents->read(std::move(draftName));
  state->snapshot = std::make_shared<const Json>(snapshot ? std::move(*snapshot) : Json::object());
  state->draft = draft ? std::move(*draft) : Json::object();
  co_return !state->snapshot->empty() && leaseValidFor(state->user, *state->clock);
}

QCoro::Task<void> OfflineWorkspace::saveIdentity() {
  std::shared_ptr<State> state = _state;
  QString name = activeDocument(state->scope);
  Json identity = state->user.toJson();
  co_await state->documents->write(std::move(name), std::move(identity));
}

QCoro::Task<void> OfflineWorkspace::lock() {
  std::shared_ptr<State> state = _state;
  QString name = activeDocument(state->scope);
  co_await state->documents->remove(std::move(name));
}

QCoro::Task<void> OfflineWorkspace::clear() {
  std::shared_ptr<State> state = _state;
  // A link of the draft chain, so a draft save issued after it is written after it.
  ChainLink link = joinChain(state->draftChain);
  co_await link.previous;
  // The failure is held so that the link finishes before it is rethrown; later draft saves run
  // whatever the outcome. The first failed removal skips the removals after it.
  std::exception_ptr failure;
  try {
    QString active = activeDocument(state->scope);
    co_await state->documents->remove(std::move(active));
    QString snapshot = snapshotDocument(state->key);
    co_await state->documents->remove(std::move(snapshot));
    QString draft = draftDocument(state->key);
    co_await state->documents->remove(std::move(draft));
    QString ledger = ledgerDocument(state->key);
    co_await state->documents->remove(std::move(ledger));
  } catch (...) {
    failure = std::current_exception();
  }
  link.done.finish();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> OfflineWorkspace::saveDraft(Json draft) {
  std::shared_ptr<State> state = _state;
  // Through JSON text: only JSON values are kept, and the caller's later changes stay out.
  Json copy = Json::parse(draft.dump());
  // Published before the chain is awaited, so draft() shows this value even while earlier writes
  // are pending.
  state->draft = copy;
  ChainLink link = joinChain(state->draftChain);
  co_await link.previous;
  std::exception_ptr failure;
  try {
    QString name = draftDocument(state->key);
    co_await state->documents->write(std::move(name), std::move(copy));
  } catch (...) {
    failure = std::current_exception();
  }
  link.done.finish();
  if (failure) std::rethrow_exception(failure);
}

// Copies the chain as it is at the call, so draft writes issued later are not awaited. It cannot
// fail because every link finishes whatever its write did.
QCoro::Task<void> OfflineWorkspace::waitForDraftWrites() {
  QFuture<void> pending = _state->draftChain;
  co_await pending;
}

// Iterates the values of the collection object in stored order; the keys are not included in the
// result.
QList<Json> OfflineWorkspace::rows(const QString& collection) const {
  QList<Json> result;
  const Json* collections = find(*_state->snapshot, "collections");
  const Json* rows = collections ? find(*collections, collection.toStdString()) : nullptr;
  if (!rows || !rows->is_object()) return result;
  result.reserve(static_cast<qsizetype>(rows->size()));
  for (const Json& row : *rows) result.append(row);
  return result;
}

Json OfflineWorkspace::versions() const {
  const Json* versions = find(*_state->snapshot, "versions");
  return versions && versions->is_object() ? *versions : Json::object();
}

// current is read only after every earlier change finished, so each change builds on the result of
// the one before it. If the write fails, the snapshot is not replaced, and the next change starts
// from the old one.
QCoro::Task<void> OfflineWorkspace::changeSnapshot(std::shared_ptr<State> state,
                                                   std::function<Json(const Json&)> change) {
  ChainLink link = joinChain(state->snapshotChain);
  co_await link.previous;
  std::exception_ptr failure;
  try {
    std::shared_ptr<const Json> current = state->snapshot;
    std::function<PreparedSnapshot()> work = [current, change = std::move(change)] {
      return prepare(change(*current));
    };
    PreparedSnapshot prepared = co_await offThread(std::move(work));
    QString name = snapshotDocument(state->key);
    co_await state->documents->write(std::move(name), std::move(prepared.stored));
    // Published only after the write succeeded, which makes the old reference from snapshot()
    // dangle from here on.
    state->snapshot = std::move(prepared.snapshot);
  } catch (...) {
    failure = std::current_exception();
  }
  link.done.finish();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> OfflineWorkspace::apply(Json answer) {
  std::shared_ptr<State> state = _state;
  // Both checks come before anything is queued or written.
  requireSameWorkspace(answer, state->user);
  requireWellFormed(answer);
  // The answer is moved into the lambda, which changeSnapshot runs on another thread.
  std::function<Json(const Json&)> merge = [answer = std::move(answer)](const Json& current) {
    return mergePull(current, answer);
  };
  co_await changeSnapshot(std::move(state), std::move(merge));
}

// The ids are not checked; an id with no matching product removes nothing.
QCoro::Task<void> OfflineWorkspace::forgetProducts(QSet<QString> ids) {
  std::unordered_set<std::string> keys;
  for (const QString& id : ids) keys.insert(id.toStdString());
  std::shared_ptr<State> state = _state;
  std::function<Json(const Json&)> forget = [keys = std::move(keys)](const Json& current) {
    return withoutProducts(current, keys);
  };
  co_await changeSnapshot(std::move(state), std::move(forget));
}

// toHex gives lower-case digits, two per byte.
QString operationId() { return QString::fromLatin1(secureRandomBytes(16).toHex()); }

}  // namespace qb
