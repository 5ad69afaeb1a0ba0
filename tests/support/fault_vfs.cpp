/*
 * Wraps SQLite's default VFS under kFaultVfsName to simulate storage failures; each wrapped file
 * forwards to the real file placed just after it in the same allocation. Writes and truncations of
 * named files first remember the bytes and size they replace, and a successful sync of a file
 * forgets that file's changes, so `pending` holds what a power loss could undo. Writes and syncs
 * can be made to fail from a chosen count, and a power cut puts the remembered bytes back, wholly
 * or in part, either on demand or at a planned count, after which the process exits. All of this
 * lives in one State guarded by its mutex.
 */
#include "support/fault_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace qb::test {

namespace {

// One unsynced change of a file: the bytes it replaced at `offset` and the file's size
// before it. A truncation keeps the cut-off tail the same way.
struct Undo {
  sqlite3_int64 offset = 0;
  std::vector<char> before;
  sqlite3_int64 sizeBefore = 0;
  // Restoring writes `before` back at `offset` and resizes the file to sizeBefore.
  sqlite3_int64 length = 0;  // bytes written (0 for a truncation)
};

// at = 3 makes the third counted call fail; after that a non-sticky fault lets every call pass and
// a sticky one fails them all; at ≤ 0 never fires.
struct Fault {
  int at = 0;  // counts down; fires when it reaches 1
  int code = SQLITE_OK;
  bool sticky = false;
  bool firing = false;

  // True when this call must fail.
  bool step() {
    if (firing) return sticky;
    if (at <= 0) return false;
    if (--at == 0) {
      firing = true;
      return true;
    }
    return false;
  }
};

struct State {
  std::mutex mutex;
  sqlite3_vfs* base = nullptr;
  sqlite3_vfs vfs{};
  sqlite3_io_methods methods{};
  // Every write since the last sync of its file, in order, over all files.
  std::vector<std::pair<std::string, Undo>> pending;
  int writes = 0;
  int syncs = 0;
  Fault writeFault;
  Fault syncFault;
  // Writes and syncs left until a planned cut; 0 means none is planned.
  int cutAt = 0;
  PowerCut cutMode = PowerCut::LoseAll;
  std::uint32_t cutSeed = 0;
  int cutExitCode = 0;
};

State& state() {
  // Allocated once and never freed, so it stays valid for SQLite calls made during static
  // destruction.
  static State* instance = new State();
  return *instance;
}

// SQLite allocates szOsFile bytes per file; this wrapper comes first and the real file's storage
// starts right after it.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  std::string* path;  // nullptr for files without a name
};

sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

sqlite3_int64 realSize(sqlite3_file* file) {
  sqlite3_int64 size = 0;
  real(file)->pMethods->xFileSize(real(file), &size);
  return size;
}

// Writes the remembered bytes back through the file's path, newest change first, keeping
// `keep` of the earliest changes (the last of them cut to `tornLength` bytes when that is
// set). Called with the mutex held.
int undoPending(State& s, std::size_t keep, sqlite3_int64 tornLength) {
  int undone = 0;
  // Walks from the newest change; with 5 pending, keep 2 and a torn length of 512, changes 4, 3
  // and 2 are undone fully, change 1 gets its old bytes back from offset 512 on, and change 0
  // stays.
  for (std::size_t i = s.pending.size(); i-- > 0;) {
    auto& [path, undo] = s.pending[i];
    // Only a write can be torn; a truncation at the keep boundary is simply kept.
    const bool torn = tornLength >= 0 && i + 1 == keep && undo.length > 0;
    if (i < keep && !torn) break;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) continue;  // deleted since: nothing left to undo
    if (torn) {
      // The first `from` bytes keep the new data and the rest get their old bytes back; a write
      // that grew the file is cut to max(sizeBefore, offset + from).
      const sqlite3_int64 from = std::min(tornLength, undo.length);
      if (from < static_cast<sqlite3_int64>(undo.before.size())) {
        (void)!::pwrite(fd, undo.before.data() + from, undo.before.size() - from,
                        undo.offset + from);
      }
      if (undo.offset + undo.length > undo.sizeBefore) {
        (void)!::ftruncate(fd, std::max(undo.sizeBefore, undo.offset + from));
      }
    } else {
      if (!undo.before.empty()) {
        (void)!::pwrite(fd, undo.before.data(), undo.before.size(), undo.offset);
      }
      (void)!::ftruncate(fd, undo.sizeBefore);
    }
    ::fsync(fd);
    ::close(fd);
    ++undone;
  }
  // Every entry, kept or undone, is forgotten, so a second cut changes nothing.
  s.pending.clear();
  return undone;
}

int cutNow(State& s, PowerCut mode, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::size_t keep = 0;
  sqlite3_int64 torn = -1;
  // LoseAll undoes everything; the other modes keep a random number of the earliest changes, 0 up
  // to all.
  if (mode != PowerCut::LoseAll && !s.pending.empty()) {
    keep = std::uniform_int_distribution<std::size_t>(0, s.pending.size())(random);
    if (mode == PowerCut::TearLast && keep > 0) {
      const sqlite3_int64 length = s.pending[keep - 1].second.length;
      // Disks tear at sector boundaries; keep a whole number of 512-byte sectors.
      torn = length > 512
                 ? std::uniform_int_distribution<sqlite3_int64>(0, (length - 1) / 512)(random) * 512
                 : 0;
    }
  }
  return undoPending(s, keep, torn);
}

// Counts one write or sync toward a planned power cut; cuts and ends the process there.
void stepTowardCut(State& s) {
  // With cutAt 3, the third write or sync cuts before doing its own work, and _exit ends the
  // process without running destructors.
  if (s.cutAt <= 0) return;
  if (--s.cutAt > 0) return;
  cutNow(s, s.cutMode, s.cutSeed);
  ::_exit(s.cutExitCode);
}

int xClose(sqlite3_file* file) {
  File* f = reinterpret_cast<File*>(file);
  const int rc = f->real->pMethods->xClose(f->real);
  delete f->path;
  f->path = nullptr;
  return rc;
}

int xRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

// Order matters: the cut check and count come first, and a failed write returns before anything is
// recorded or written, leaving the file unchanged.
int xWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  State& s = state();
  File* f = reinterpret_cast<File*>(file);
  std::lock_guard guard(s.mutex);
  stepTowardCut(s);
  ++s.writes;
  if (s.writeFault.step()) return s.writeFault.code;
  if (f->path) {
    Undo undo;
    undo.offset = offset;
    undo.length = amount;
    undo.sizeBefore = realSize(file);
    // Only bytes inside the current file are saved: a 1024-byte write at 3584 into a 4096-byte
    // file saves 512; a write past the end saves none.
    const sqlite3_int64 overlap =
        std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(amount, undo.sizeBefore - offset));
    undo.before.resize(static_cast<std::size_t>(overlap));
    if (overlap > 0) {
      f->real->pMethods->xRead(f->real, undo.before.data(), static_cast<int>(overlap), offset);
    }
    s.pending.emplace_back(*f->path, std::move(undo));
  }
  return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

// Truncations are remembered but never counted toward a cut or a fault.
int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
  State& s = state();
  File* f = reinterpret_cast<File*>(file);
  std::lock_guard guard(s.mutex);
  if (f->path) {
    Undo undo;
    undo.offset = size;
    undo.sizeBefore = realSize(file);
    if (undo.sizeBefore > size) {
      undo.before.resize(static_cast<std::size_t>(undo.sizeBefore - size));
      f->real->pMethods->xRead(f->real, undo.before.data(), static_cast<int>(undo.before.size()),
                               size);
    }
    s.pending.emplace_back(*f->path, std::move(undo));
  }
  return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags) {
  State& s = state();
  File* f = reinterpret_cast<File*>(file);
  std::lock_guard guard(s.mutex);
  stepTowardCut(s);
  ++s.syncs;
  if (s.syncFault.step()) return s.syncFault.code;
  const int rc = f->real->pMethods->xSync(f->real, flags);
  // A failed sync keeps the file's changes pending; a successful one forgets all of that file's
  // changes.
  if (rc == SQLITE_OK && f->path) {
    std::erase_if(s.pending, [&](const auto& entry) { return entry.first == *f->path; });
  }
  return rc;
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return real(file)->pMethods->xFileSize(real(file), size);
}
int xLock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int xUnlock(sqlite3_file* file, int level) {
  return real(file)->pMethods->xUnlock(real(file), level);
}
int xCheckReservedLock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int xFileControl(sqlite3_file* file, int op, void* arg) {
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int xSectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int xDeviceCharacteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int xShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void xShmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int xShmUnmap(sqlite3_file* file, int deleteFlag) {
  return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  State& s = state();
  File* f = reinterpret_cast<File*>(file);
  // The real file sits in the bytes just after the wrapper (see szOsFile below).
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->path = nullptr;
  const int rc = s.base->xOpen(s.base, name, f->real, flags, outFlags);
  if (rc != SQLITE_OK || f->real->pMethods == nullptr) {
    // A null pMethods tells SQLite not to call xClose on a file that did not open.
    f->base.pMethods = nullptr;
    return rc;
  }
  // Files without a name get no path and so are never recorded or undone.
  if (name) f->path = new std::string(name);
  f->base.pMethods = &s.methods;
  return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
  State& s = state();
  {
    std::lock_guard guard(s.mutex);
    // A deleted file's changes are forgotten so a later cut does not count them as undone.
    std::erase_if(s.pending, [&](const auto& entry) { return entry.first == name; });
  }
  return s.base->xDelete(s.base, name, syncDir);
}

}  // namespace

FaultVfs::FaultVfs() {
  State& s = state();
  s.base = sqlite3_vfs_find(nullptr);
  if (!s.base) throw std::runtime_error("SQLite has no default VFS");
  s.vfs = *s.base;
  // Capped at 2, so SQLite uses only the copied fields of versions up to 2.
  s.vfs.iVersion = std::min(s.base->iVersion, 2);
  // Makes room for the wrapper in front of the real file's storage.
  s.vfs.szOsFile = static_cast<int>(sizeof(File)) + s.base->szOsFile;
  s.vfs.zName = kFaultVfsName;
  s.vfs.pNext = nullptr;
  s.vfs.xOpen = xOpen;
  s.vfs.xDelete = xDelete;
  s.methods.iVersion = 2;  // no memory-mapped I/O: every write goes through xWrite
  s.methods.xClose = qb::test::xClose;
  s.methods.xRead = xRead;
  s.methods.xWrite = xWrite;
  s.methods.xTruncate = xTruncate;
  s.methods.xSync = xSync;
  s.methods.xFileSize = xFileSize;
  s.methods.xLock = xLock;
  s.methods.xUnlock = xUnlock;
  s.methods.xCheckReservedLock = xCheckReservedLock;
  s.methods.xFileControl = xFileControl;
  s.methods.xSectorSize = xSectorSize;
  s.methods.xDeviceCharacteristics = xDeviceCharacteristics;
  s.methods.xShmMap = xShmMap;
  s.methods.xShmLock = xShmLock;
  s.methods.xShmBarrier = xShmBarrier;
  s.methods.xShmUnmap = xShmUnmap;
  // Not registered as the default, so only databases opened with kFaultVfsName use it.
  if (sqlite3_vfs_register(&s.vfs, /*makeDflt=*/0) != SQLITE_OK) {
    throw std::runtime_error("Could not register the fault VFS");
  }
}

FaultVfs& FaultVfs::instance() {
  // Created on first use, so registration happens exactly once.
  static FaultVfs* vfs = new FaultVfs();
  return *vfs;
}

// Clears the counters, faults, remembered changes and any planned cut; the mode, seed and exit
// code of a cut stay but are unused while cutAt is 0.
void FaultVfs::reset() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.pending.clear();
  s.writes = 0;
  s.syncs = 0;
  s.writeFault = Fault{};
  s.syncFault = Fault{};
  s.cutAt = 0;
}

// Cuts at once without ending the process and returns how many changes were undone.
int FaultVfs::powerCut(PowerCut mode, std::uint32_t seed) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return cutNow(s, mode, seed);
}

void FaultVfs::failWriteAt(int n, int code, bool sticky) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.writeFault = Fault{n, code, sticky, false};
}

void FaultVfs::failSyncAt(int n, int code, bool sticky) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.syncFault = Fault{n, code, sticky, false};
}

void FaultVfs::cutPowerAt(int n, PowerCut mode, std::uint32_t seed, int exitCode) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.cutAt = n;
  s.cutMode = mode;
  s.cutSeed = seed;
  s.cutExitCode = exitCode;
}

int FaultVfs::writes() const {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return s.writes;
}

int FaultVfs::syncs() const {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return s.syncs;
}

// Counts remembered truncations as well as writes.
int FaultVfs::pendingWrites() const {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return static_cast<int>(s.pending.size());
}

}  // namespace qb::test
