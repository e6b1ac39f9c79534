/*
 * Opens an output on a file unit, hands its stream to the caller for writing and commits it at the
 * end; each failure along the way goes to the stop message given at construction.
 */
#include "netcdf_grid/internal/atomic_output.hpp"

#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/text_util.hpp"

namespace tavro::netcdf_grid {

AtomicOutput::AtomicOutput(std::string_view target, std::string_view stopMessage)
    : m_target(text::Trim(target)), m_stopMessage(stopMessage) {
  // Checked before a unit is taken, so a device or pipe is refused with nothing opened.
  if (platform::IsSpecialFile(platform::ResolveWriteTarget(m_target))) {
    console::ListLine("Cannot write ", m_target, ": it is a device or a pipe; give a regular file name");
    StopWithMessage(m_stopMessage);
  }
  if (UnitsManager(m_unit, OPEN_FILE) != STATUS_OK) StopWithMessage(m_stopMessage);
  int error = 0;
  if (!m_output.Open(m_unit, m_target, error)) Fail(error);
  m_unitOpen = true;
}

std::FILE* AtomicOutput::Stream() const { return m_unitOpen ? platform::UnitStream(m_unit) : nullptr; }

// A second call, or one after Commit, returns at once because the flag is already down.
void AtomicOutput::ReleaseStream() {
  if (!m_unitOpen) return;
  m_unitOpen = false;
  int error = 0;
  if (!m_output.ReleaseUnit(error)) Fail(error);
}

void AtomicOutput::Commit() {
  // Lowered here too, so Stream() gives null from now on even when ReleaseStream was not called.
  m_unitOpen = false;
  int error = 0;
  if (!m_output.Commit(true, error)) Fail(error);
}

void AtomicOutput::Fail(int error) {
  console::ListLine(platform::CannotWriteText(m_target, error));
  StopWithMessage(m_stopMessage);
}

}  // namespace tavro::netcdf_grid
