// Output files written whole or not at all: the one way every program of the project puts a file in place.
//
// The content goes into a temporary file in the directory of the target (the file a symbolic link leads to,
// so that the link stays a link), which takes the target's name only once it is complete and on disk; the
// directory is synced after the rename, so that the new name survives a crash as well. Any failure on the
// way, and an owner that goes away before publishing, removes the temporary file and leaves the target as it
// was. The finished file gets the permissions (and, where the process may give them, the owner and group) of
// the file it replaces, or those a newly created file would get.
//
// Two ways of writing:
//  - on a file unit (Open): where the file system allows it the temporary file has no name at all
//    (O_TMPFILE), so that even SIGKILL leaves nothing behind; elsewhere it is named as below;
//  - by name (OpenNamed), for a library that opens and writes files itself (netCDF, HDF5): an empty named
//    temporary file "<target>.tmp-XXXXXX" (or "<directory>/.tavro-XXXXXX" when that name would be too long)
//    that the library fills. An output begun on a unit can turn into a named one (ReleaseUnit).
// A named temporary file is removed when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGXFSZ, which
// then end it as they would have; a signal the caller ignores stays ignored, and a handler the caller set
// stays in charge (the temporary file then goes when its owner does).
//
// One read-only policy: an existing target that the process may not write into (or, for root, that has no
// write permission at all) is refused, with kReadOnlyTarget, rather than replaced by the rename, which would
// ignore its mode. A device or a pipe (/dev/null, /dev/stdout, a FIFO), which renaming would replace by a
// plain file, is written into directly.
#pragma once

#include <string>
#include <string_view>

namespace tavro::platform {

// Not an errno value: the error of an output refused because its target is read-only.
inline constexpr int kReadOnlyTarget = -1;

// What stops an output from being written, for the console line that says so: "it is read-only" for
// kReadOnlyTarget, "it is a pipe that no process has open for reading" for ENXIO on a pipe, else the
// system's text of the errno value.
std::string WriteFailureReason(std::string_view name, int error);

// "Cannot write <name>: <reason>", the line every program prints before its stop.
std::string CannotWriteText(std::string_view name, int error);

class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Opens the temporary file for `target` on `unit` for writing. False with `error` (an errno value, or
  // kReadOnlyTarget) when the target is refused or the file cannot be made.
  bool Open(int unit, std::string_view target, int& error);

  // Makes an empty named temporary file for `target`, open on no unit, for a library that writes it through
  // temporaryName(); for a device or a pipe, temporaryName() is the target itself. Fails as Open does.
  bool OpenNamed(std::string_view target, int& error);

  // For an output opened on a unit that a library goes on writing by name: hands what was written to the
  // operating system and closes the unit; an unnamed temporary file is given a name. False with `error` on
  // a failure (the temporary file is then gone).
  bool ReleaseUnit(int& error);

  // Puts everything written on disk (for an output on a unit: flushes, syncs and closes the unit). On
  // failure the temporary file is gone and `error` (an errno value) says why.
  bool Finish(int& error);

  // After Finish, gives the file the target's name. With `replace`, an existing target is replaced in one
  // step; without it an existing target is never touched and the call fails with EEXIST. On failure the
  // temporary file is gone and `error` says why.
  bool Publish(bool replace, int& error);

  // Finish, then Publish.
  bool Commit(bool replace, int& error) { return Finish(error) && Publish(replace, error); }

  // Throws the output away: closes its unit and removes its temporary file. Also done by the destructor.
  void Discard();

  // The file the output lands in: the target, through a symbolic link that leads to an existing file.
  const std::string& target() const { return m_target; }
  // The name the content is written under: the named temporary file, or the device or pipe written into
  // directly; empty for an unnamed temporary file and once published or discarded.
  const std::string& temporaryName() const { return m_temporary; }
  bool unnamed() const { return m_fd >= 0; }
  // A device or a pipe, written into in place.
  bool direct() const { return m_direct; }

 private:
  bool Prepare(std::string_view target, int& error);
  bool NameUnnamed(int& error);
  // Flushes (a device or a pipe) or syncs the unit written on and closes it; false with `error` set when
  // either fails. The unit is closed in both cases.
  bool CloseWrittenUnit(int& error);
  void ApplyTargetMode(int fd) const;
  void ForgetTemporary();

  int m_unit = -1;  // the unit written on, until Finish or ReleaseUnit
  int m_fd = -1;    // the descriptor of an unnamed file, linked into place by Publish
  int m_slot = -1;  // the signal-cleanup slot of a named temporary file
  bool m_direct = false;
  bool m_finished = false;
  std::string m_target;
  std::string m_temporary;
};

// Test support: with `named`, AtomicOutput makes named temporary files even where unnamed ones are possible,
// as on a file system without O_TMPFILE.
void UseNamedTemporaryFilesForTesting(bool named);

// True when `name` is an existing regular file that the process may not write into: no write permission for
// it, or, for a process that ignores permissions (root), no write bit at all; or a file on a read-only file
// system.
bool IsReadOnlyFile(std::string_view name);

// Makes a file size limit (ulimit -f) fail the write that passes it, with EFBIG, instead of killing the
// process without a word: SIGXFSZ is ignored unless the caller set a handler of its own. Called by every
// program at its start.
void IgnoreFileSizeSignal();

}  // namespace tavro::platform
