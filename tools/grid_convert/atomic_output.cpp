/*
 * Writes an output under a temporary name and gives it the target's name only in Commit, so a run
 * that stops early leaves the target as it was. The constructor opens the unit, callers write
 * through Stream, and Commit syncs, closes and renames, in that order. ReleaseStream closes the
 * unit early, for a library that opens the file by name; Commit then syncs through a descriptor of
 * its own. A failed step stops the run, and the destructor removes a temporary that was not
 * committed.
 */
#include "tools/grid_convert/internal/atomic_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"

namespace tavro::grid_convert {

AtomicOutput::AtomicOutput(std::string_view target, std::string_view stopMessage)
    : m_target(text::Trim(target)), m_stopMessage(stopMessage) {
  m_path = platform::ResolveWriteTarget(m_target);
  if (platform::IsSpecialFile(m_path)) {
    console::ListLine("Cannot write ", m_target, ": it is a device or a pipe; give a regular file name");
    StopWithMessage(m_stopMessage);
  }
  if (UnitsManager(m_unit, OPEN_FILE) != STATUS_OK) StopWithMessage(m_stopMessage);
  int error = 0;
  if (!platform::OpenUnitTemporary(m_unit, m_path, m_temporary, error)) Fail(error);
  m_unitOpen = true;
}

AtomicOutput::~AtomicOutput() {
  if (m_unitOpen) platform::CloseUnit(m_unit);
  if (!m_committed && !m_temporary.empty()) platform::RemoveFile(m_temporary);
}

std::FILE* AtomicOutput::Stream() const { return m_unitOpen ? platform::UnitStream(m_unit) : nullptr; }

void AtomicOutput::ReleaseStream() {
  if (!m_unitOpen) return;
  // Cleared before the close, so that the destructor does not close the unit again when a failed
  // close stops the run.
  m_unitOpen = false;
  if (UnitsManager(m_unit, CLOSE_FILE) != STATUS_OK) Fail(EIO);
}

void AtomicOutput::Commit() {
  int error = 0;
  if (m_unitOpen) {
    if (!platform::SyncUnit(m_unit, error)) Fail(error);
    m_unitOpen = false;
    if (UnitsManager(m_unit, CLOSE_FILE) != STATUS_OK) Fail(EIO);
  } else {
    // Written by another library through the name: make sure it is on disk before it takes the target's
    // name, so that a crash cannot leave an empty file under that name.
    const int fd = ::open(m_temporary.c_str(), O_RDONLY);
    if (fd < 0) Fail(errno);
    const bool synced = ::fsync(fd) == 0;
    // Saved at once, because close may overwrite errno.
    error = errno;
    ::close(fd);
    if (!synced) Fail(error);
  }
  if (!platform::MoveFile(m_temporary, m_path, true, error)) Fail(error);
  m_committed = true;
}

void AtomicOutput::Fail(int error) {
  console::ListLine("Cannot write ", m_target, ": ", std::strerror(error != 0 ? error : EIO));
  StopWithMessage(m_stopMessage);
}

}  // namespace tavro::grid_convert
