#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "models/json.h"

namespace qb {

// The offline cache of online workspaces: named JSON objects kept on this PC. Every
// operation is asynchronous and reports failure by throwing.
class LocalDocuments {
 public:
  virtual ~LocalDocuments() = default;

  // The object stored under `key`, or nothing when there is none. Fails when the stored
  // value is not a JSON object.
  virtual QCoro::Task<std::optional<Json>> read(QString key) = 0;

  // Stores `value` (a JSON object) under `key`, replacing what was there.
  virtual QCoro::Task<void> write(QString key, Json value) = 0;

  // Deletes the document under `key`; nothing happens when there is none.
  virtual QCoro::Task<void> remove(QString key) = 0;

  // Releases the storage; later operations fail.
  virtual QCoro::Task<void> close() = 0;
};

}  // namespace qb
