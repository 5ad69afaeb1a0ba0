/*
 * Builds a ZIP archive entirely in memory. libzip writes into a growable buffer source, each entry
 * is added in order from the caller's bytes, and once the archive is closed the buffer is read
 * back into a QByteArray. Every libzip failure along the way becomes a std::runtime_error.
 */
#include "support/zip_archive.h"

#include <zip.h>

#include <stdexcept>

namespace qb::test {

QByteArray zipArchive(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) throw std::runtime_error("zip_source_buffer_create failed");
  zip_source_keep(target);  // read the finished archive back after zip_close
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error(zip_error_strerror(&error));
  for (const ZipEntry& entry : entries) {
    // Because the last argument is 0, libzip neither copies nor frees these bytes and reads them
    // only at zip_close. Each entry's QByteArray must therefore stay alive until the close, which
    // holds because `entries` outlives the call.
    zip_source_t* source = zip_source_buffer(archive, entry.data.constData(),
                                             static_cast<zip_uint64_t>(entry.data.size()), 0);
    const QByteArray name = entry.name.toUtf8();
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    if (entry.stored) {
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));

  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_source_stat(target, &stat);
  // Sized from the buffer source's stat taken after zip_close, which reports the finished
  // archive's length.
  QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
  zip_source_open(target);
  const zip_int64_t read = zip_source_read(target, bytes.data(), stat.size);
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  if (read != static_cast<zip_int64_t>(stat.size)) throw std::runtime_error("short read");
  return bytes;
}

}  // namespace qb::test
