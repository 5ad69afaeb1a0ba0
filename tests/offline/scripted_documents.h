#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QMap>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

#include "api/errors.h"
#include "offline/local_documents.h"

namespace qb::test {

// Documents kept in memory whose writes can be held until the test releases them and can be
// made to fail, so a test can see in which order a caller issues and awaits its writes. Each
// write is logged as "write {tag}" when it reaches the store and as "stored {tag}" or
// "failed {tag}" when it ends; the tag is the value's "tag" member.
class ScriptedDocuments final : public LocalDocuments {
 public:
  QMap<QString, Json> stored;
  QStringList log;
  bool holdWrites = false;
  QSet<QString> failingTags;  // writes of values with these tags fail
  QSet<QString> failingKeys;  // writes to these keys fail

  static QString failureMessage() { return QStringLiteral("Disk full."); }

  int heldWrites() const { return static_cast<int>(_gates.size()); }

  // Lets the oldest held write go on.
  void releaseOne() {
    auto gate = _gates.front();
    _gates.pop_front();
    gate->finish();
  }

  QCoro::Task<std::optional<Json>> read(QString key) override {
    if (!stored.contains(key)) co_return std::nullopt;
    co_return stored.value(key);
  }

  QCoro::Task<void> write(QString key, Json value) override {
    const QString tag =
        value.contains("tag") ? QString::fromStdString(value["tag"].get<std::string>()) : key;
    log << "write " + tag;
    if (holdWrites) {
      auto gate = std::make_shared<QPromise<void>>();
      gate->start();
      _gates.push_back(gate);
      QFuture<void> released = gate->future();
      co_await released;
    }
    if (failingTags.contains(tag) || failingKeys.contains(key)) {
      log << "failed " + tag;
      throw StateError(failureMessage());
    }
    stored.insert(key, std::move(value));
    log << "stored " + tag;
  }

  QCoro::Task<void> remove(QString key) override {
    log << "remove " + key;
    stored.remove(key);
    co_return;
  }

  QCoro::Task<void> close() override { co_return; }

 private:
  std::deque<std::shared_ptr<QPromise<void>>> _gates;
};

}  // namespace qb::test
