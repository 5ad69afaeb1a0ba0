#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace qb::test {

struct ZipEntry {
  QString name;
  QByteArray data;
  bool stored = false;  // kept uncompressed, so its bytes can be found and damaged in the ZIP
};

// A ZIP archive of the entries, in their order, written in memory with libzip: the XLSX
// packages of the import tests.
QByteArray zipArchive(const std::vector<ZipEntry>& entries);

}  // namespace qb::test
