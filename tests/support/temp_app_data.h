#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qb::test {

// Points LOCALAPPDATA at a fresh temporary folder for the life of the object and puts the
// previous value back afterwards.
class TempAppData {
 public:
  TempAppData();
  ~TempAppData();
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  QString path() const { return _dir.path(); }

 private:
  QTemporaryDir _dir;
  QByteArray _previous;
  bool _hadPrevious;
};

}  // namespace qb::test
