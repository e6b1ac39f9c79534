// An output file of the converter, written whole or not at all through the project's atomic output
// (platform/atomic_output.hpp), with the converter's stops: the content goes into a temporary file beside the
// target (the file a symbolic link leads to), which takes the target's name only when Commit is called; an
// object that dies uncommitted (a stop on the way) removes the temporary file, so the target is never
// half-written and an existing target stays as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/atomic_output.hpp"

namespace tavro::netcdf_grid {

class AtomicOutput {
 public:
  // Creates the temporary file, open on a file unit. A target that is a device or a pipe is refused (it
  // cannot be replaced, and a netCDF file cannot be streamed), and so is a read-only one. Stops with
  // `stopMessage` on failure, after a console line that says why.
  AtomicOutput(std::string_view target, std::string_view stopMessage);
  ~AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // The stream of the temporary file while its unit is open.
  std::FILE* Stream() const;
  // Closes the unit, for a writer (the netCDF library) that opens the temporary file by name itself.
  void ReleaseStream();
  const std::string& temporaryName() const { return m_output.temporaryName(); }
  const std::string& target() const { return m_target; }

  // Puts the content on disk and gives the temporary file the target's name, replacing an existing file.
  void Commit();

 private:
  [[noreturn]] void Fail(int error);

  std::string m_target;  // as given, for messages
  std::string m_stopMessage;
  std::int32_t m_unit = 0;
  bool m_unitOpen = false;
  platform::AtomicOutput m_output;
};

}  // namespace tavro::netcdf_grid
