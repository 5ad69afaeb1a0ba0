#pragma once

#include <cstdint>
#include <string>

namespace qb::test {

// An SQLite VFS for tests, registered under kFaultVfsName over the default VFS. It passes
// everything through, and in addition:
// - remembers, per file, the writes (and truncations) not yet followed by a sync of that
//   file, with the bytes they replaced, so that powerCut() can put the files back the way a
//   power cut leaves them: every unsynced write lost, or a prefix of them kept, or a prefix
//   kept with its last write torn (only its first part on disk);
// - fails the N-th write or sync with a chosen result code (SQLITE_FULL, SQLITE_IOERR_...);
// - cuts the power by itself at the N-th write or sync and ends the process there, for a
//   worker process whose parent then checks what is left on disk.
// POSIX only (the restore writes through the files' paths).
inline constexpr const char* kFaultVfsName = "qb_fault";

enum class PowerCut {
  LoseAll,     // every unsynced write is lost
  KeepPrefix,  // a random number of the earliest unsynced writes reached the disk
  TearLast,    // like KeepPrefix, and the last write that reached the disk is cut short
};

class FaultVfs {
 public:
  // Registers the VFS (once) and returns the single instance.
  static FaultVfs& instance();

  // Forgets pending writes, counters and planned faults.
  void reset();

  // Puts every tracked file back to its last synced state (or a prefix of its unsynced
  // writes, chosen from `seed`). Returns how many unsynced writes were undone (wholly or in
  // part). The connections that wrote them must not be used afterwards.
  int powerCut(PowerCut mode, std::uint32_t seed);

  // The `n`-th write (or sync) from now fails with `code` and changes nothing; with `sticky`
  // every later one fails too (a disk that stays full). 0 disarms.
  void failWriteAt(int n, int code, bool sticky = false);
  void failSyncAt(int n, int code, bool sticky = false);

  // At the `n`-th write or sync from now (both counted together), instead of doing it, cut
  // the power with `mode` and end the process at once with `exitCode`.
  void cutPowerAt(int n, PowerCut mode, std::uint32_t seed, int exitCode);

  // Writes and syncs seen since the last reset.
  int writes() const;
  int syncs() const;
  // Unsynced writes currently remembered, over all files.
  int pendingWrites() const;

 private:
  FaultVfs();
};

}  // namespace qb::test
