// File units: small positive integers that each name one open file of the process, as the base library's file
// handling expects. Units 0, 5 and 6 are standard error, standard input and standard output and are always
// open.
//
// The table is process-wide and single-threaded. Files are buffered C streams; writes are flushed on Close
// and by CloseAll, which the stop routine calls before the process ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavro::platform {

inline constexpr int kStderrUnit = 0;
inline constexpr int kStdinUnit = 5;
inline constexpr int kStdoutUnit = 6;

enum class OpenMode {
  ReadExisting,  // the file must exist and be a regular file; read only
  WriteReplace,  // create, or empty an existing file; a FIFO is written into only when a reader has it open
  WriteNew,      // create; fails when the file exists already
  // Like WriteReplace, but first takes an exclusive advisory lock and fails when another process holds one:
  // two runs in the same directory then never write into the same log file. Also fails, without waiting, when
  // the name is something other than a regular file (a FIFO, a device), and, with ELOOP, when it is a
  // symbolic link, which is never followed.
  WriteReplaceLocked
};

// True when a file is open on `unit` (always true for 0, 5 and 6).
bool IsUnitOpen(int unit);

// Opens `name` on `unit`. Fails (returns false) when the unit is open already, the unit is negative or one of
// the standard units, the name holds a NUL byte (EINVAL), or the file cannot be opened in that mode; errno
// then tells why (EISDIR for a directory and ENOTSUP for another file that is not a regular file, when
// reading). The open never waits: a FIFO that nobody holds open for reading fails a write open with ENXIO.
bool OpenUnit(int unit, std::string_view name, OpenMode mode);

// Closes the file on `unit`, flushing it. False when nothing is open there or the close (flush) failed.
bool CloseUnit(int unit);

// Flushes and closes every file the table holds; used when the process stops.
void CloseAllUnits();

// The stream behind an open unit (stderr/stdin/stdout for 0/5/6); nullptr when the unit is not open.
std::FILE* UnitStream(int unit);

// The name the unit was opened with; empty for a closed or standard unit.
const std::string& UnitFileName(int unit);

// Reads the next line (without its end-of-line, "\n" or "\r\n") into `line`; false at end of file or on a
// read error. Every byte other than the end-of-line belongs to the line, NUL bytes included. `line` keeps its
// capacity between calls, so a loop over a file does not allocate per line.
bool ReadUnitLine(int unit, std::string& line);

// Rewinds a unit opened for reading.
bool RewindUnit(int unit);

// Writes `text` followed by a newline. False when the unit is not open or the write failed.
bool WriteUnitLine(int unit, std::string_view text);

// Hands what was written on `unit` to the operating system (fflush). False, with `error` (an errno value),
// when that or an earlier write failed: a full disk shows here, when the buffer goes out.
bool FlushUnit(int unit, int& error);

// Test support: every write to, and flush of, a unit opened on a file named `name` fails as on a full disk
// (ENOSPC); an empty name turns that off.
void FailWritesForTesting(std::string_view name);

// True when a regular file (or anything openable) of that name exists.
bool FileExists(std::string_view name);

// Removes the file `name`. False when it could not be removed (or did not exist).
bool RemoveFile(std::string_view name);

// The file a write to `name` lands in: for a symbolic link that leads to an existing file, that file, so that
// replacing it keeps the link; otherwise `name` itself.
std::string ResolveWriteTarget(std::string_view name);

// True when `name` exists and is neither a regular file nor a directory: a device such as /dev/null or a
// pipe, which can only be written into, never replaced by renaming another file over it.
bool IsSpecialFile(std::string_view name);

// Hands everything written on `unit` to the operating system and waits until it is on disk (fflush, fsync).
bool SyncUnit(int unit, int& error);

// Registers `fd`, open for writing, as the stream of `unit` (with the large buffer of OpenUnit) under the
// name `name`; the unit owns the descriptor from then on. False with `error` when the stream cannot be made
// (the descriptor is then still the caller's).
bool AdoptWriteDescriptor(int unit, int fd, std::string_view name, int& error);

// Writes a region of known size into the regular file open on a unit for writing, at given offsets and from
// several threads at once: a writer that knows where every byte of a large block goes formats it in pieces on
// every core and writes each piece as soon as it is ready. The pieces that are whole aligned blocks of the
// file go straight to the disk, past the page cache (O_DIRECT on a second descriptor of the same file), where
// the file system allows it: copying tens of megabytes into freshly handed-out page-cache pages, one page at
// a time under the file's lock, costs more than formatting them. Everything else, and every piece on a file
// system without direct writes, is written through the page cache. The file holds the same bytes either way.
class PositionedOutput {
 public:
  // Bytes the offset, length and address of a direct write must be multiples of.
  static constexpr std::size_t kAlignment = 4096;

  PositionedOutput() = default;
  ~PositionedOutput();
  PositionedOutput(const PositionedOutput&) = delete;
  PositionedOutput& operator=(const PositionedOutput&) = delete;

  // Hands what was written on `unit` to the operating system and prepares the writes of a region of `size`
  // bytes that starts where the unit's stream stands. False with `error` 0 when the unit's file is not a
  // regular file (a pipe or a device: the caller writes in order instead); false with `error` set when a
  // flush failed, or when the file system says at once that the region will not fit (a full disk, a file size
  // limit).
  bool Begin(int unit, std::int64_t size, int& error);

  // The file offset of the region's first byte, once begun.
  std::int64_t start() const { return m_start; }

  // Writes `size` bytes at file offset `offset` (within the region); several threads may write disjoint
  // ranges at the same time. False with `error` (an errno value) when the write failed.
  bool Write(const char* data, std::size_t size, std::int64_t offset, int& error) const;

  // Moves the unit's stream past the region, so that the lines written next follow it.
  bool End(int& error);

 private:
  int m_unit = -1;
  int m_fd = -1;           // the unit's own descriptor
  int m_directFd = -1;     // the same file opened for direct writes; -1 when there are none
  bool m_failing = false;  // test support: the unit's writes fail as on a full disk
  mutable std::atomic<bool> m_directRefused{
      false};  // a direct write was refused: the page cache from then on
  std::int64_t m_start = 0;
  std::int64_t m_size = 0;
};

}  // namespace tavro::platform
