// The asynchronous side of backups: encoding and decoding on a pool thread, and the
// restore into the local business. The file format itself is business_backup_format.cpp.
#include "local_business/business_backup.h"

#include <utility>

#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/coercion.h"
#include "platform/off_thread.h"

namespace qb {

QCoro::Task<QByteArray> BusinessBackup::encode(Json document, QString password) {
  auto work = [document = std::move(document), password = std::move(password)] {
    return encodeNow(document, password);
  };
  co_return co_await offThread(std::move(work));
}

QCoro::Task<Json> BusinessBackup::decode(QByteArray bytes, QString password) {
  auto work = [bytes = std::move(bytes), password = std::move(password)] {
    return decodeNow(bytes, password);
  };
  co_return co_await offThread(std::move(work));
}

QCoro::Task<void> BusinessBackup::restore(LocalBusinessApi* engine, Json document) {
  SqliteBusinessRepository* repository = engine->repository();
  // Validation of a large document is kept off the window's thread like the decoding.
  auto check = [document = std::move(document)]() mutable {
    validate(document);
    return std::move(document);
  };
  Json backup = co_await offThread(std::move(check));

  // The first start on a PC: there is nobody to sign in yet.
  if (!co_await repository->hasBusiness()) {
    co_await repository->create(std::move(backup));
    co_return;
  }

  // Over an existing business only its administrator, signed in at this moment, may put
  // another document in place: a backup is plain data that anybody could have written, and
  // it brings its own staff accounts. The repository keeps the replaced document as today's
  // recovery snapshot when today has none yet, so a restore can itself be undone.
  auto replace = [backup = std::move(backup)](Json& stored) mutable {
    if (detail::textForm(detail::member(stored, "id")) !=
        detail::textForm(detail::member(backup, "id"))) {
      throw ApiException(otherBusinessMessage(), 409);
    }
    stored = std::move(backup);
  };
  std::function<void(Json&)> replacing = std::move(replace);
  co_await engine->replaceDocument(std::move(replacing));
}

}  // namespace qb
