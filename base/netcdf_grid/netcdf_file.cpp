#include "netcdf_grid/internal/netcdf_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace tavro::netcdf_grid {

NcFile::~NcFile() {
  // On the way up from a stop: the stop already says what went wrong, so a close failure adds nothing.
  if (m_id >= 0) static_cast<void>(nc_close(m_id));
}

void NcFile::Open(std::string_view path, int mode, std::string_view stopMessage) {
  m_name = std::string(path);
  CheckNc(nc_open(m_name.c_str(), mode, &m_id), m_name, "cannot open it", stopMessage);
}

void NcFile::Create(std::string_view path, int mode, std::string_view stopMessage) {
  m_name = std::string(path);
  CheckNc(nc_create(m_name.c_str(), mode, &m_id), m_name, "cannot create it", stopMessage);
}

void NcFile::Close(std::string_view stopMessage) {
  const int id = m_id;
  m_id = -1;
  errno = 0;
  const int status = nc_close(id);
  // A write the system refused shows in errno, where the library says no more than "HDF error".
  if (status != NC_NOERR && (errno == EFBIG || errno == ENOSPC || errno == EDQUOT || errno == EIO)) {
    console::ListLine(m_name, ": cannot finish writing it: ", std::strerror(errno));
    StopWithMessage(stopMessage);
  }
  CheckNc(status, m_name, "cannot finish writing it", stopMessage);
}

void CheckNc(int status, std::string_view fileName, std::string_view what, std::string_view stopMessage) {
  if (status == NC_NOERR) return;
  console::ListLine(fileName, ": ", what, ": ", nc_strerror(status));
  StopWithMessage(stopMessage);
}

bool LooksLikeNetcdf(std::string_view path) {
  // Only a regular file is looked into: opening a pipe would wait for a writer, and the grid data reader
  // refuses anything else with its own line.
  struct stat status {};
  if (::stat(std::string(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::FILE* file = std::fopen(std::string(path).c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got >= 4 && std::memcmp(head, "CDF", 3) == 0 && (head[3] == 1 || head[3] == 2 || head[3] == 5))
    return true;
  static constexpr unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  return got == 8 && std::memcmp(head, kHdf5, 8) == 0;
}

std::string VariableName(int ncid, int varid) {
  char name[NC_MAX_NAME + 1] = {};
  if (nc_inq_varname(ncid, varid, name) != NC_NOERR) return "?";
  return name;
}

std::string DimensionName(int ncid, int dimid) {
  char name[NC_MAX_NAME + 1] = {};
  if (nc_inq_dimname(ncid, dimid, name) != NC_NOERR) return "?";
  return name;
}

std::size_t DimensionLength(int ncid, int dimid) {
  std::size_t length = 0;
  if (nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR) return 0;
  return length;
}

std::vector<int> VariableDimensions(int ncid, int varid) {
  int count = 0;
  if (nc_inq_varndims(ncid, varid, &count) != NC_NOERR || count <= 0) return {};
  std::vector<int> dims(static_cast<std::size_t>(count));
  if (nc_inq_vardimid(ncid, varid, dims.data()) != NC_NOERR) return {};
  return dims;
}

nc_type VariableType(int ncid, int varid) {
  nc_type type = NC_NAT;
  if (nc_inq_vartype(ncid, varid, &type) != NC_NOERR) return NC_NAT;
  return type;
}

std::optional<int> FindVariable(int ncid, std::string_view name) {
  int varid = -1;
  if (nc_inq_varid(ncid, std::string(name).c_str(), &varid) != NC_NOERR) return std::nullopt;
  return varid;
}

std::string TwoDimensionalVariables(int ncid) {
  int count = 0;
  if (nc_inq_nvars(ncid, &count) != NC_NOERR) count = 0;
  std::string list;
  for (int varid = 0; varid < count; ++varid) {
    if (VariableDimensions(ncid, varid).size() != 2) continue;
    if (!list.empty()) list += ", ";
    list += VariableName(ncid, varid);
  }
  return list.empty() ? "none" : list;
}

std::optional<std::string> TextAttribute(int ncid, int varid, const char* name) {
  nc_type type = NC_NAT;
  std::size_t length = 0;
  if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR || type != NC_CHAR) return std::nullopt;
  std::string value(length, '\0');
  if (length > 0 && nc_get_att_text(ncid, varid, name, value.data()) != NC_NOERR) return std::nullopt;
  while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
  return value;
}

std::optional<std::vector<double>> NumberAttribute(int ncid, int varid, const char* name) {
  nc_type type = NC_NAT;
  std::size_t length = 0;
  if (nc_inq_att(ncid, varid, name, &type, &length) != NC_NOERR) return std::nullopt;
  if (type == NC_CHAR || type == NC_STRING || length == 0) return std::nullopt;
  std::vector<double> values(length);
  if (nc_get_att_double(ncid, varid, name, values.data()) != NC_NOERR) return std::nullopt;
  return values;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tavro::netcdf_grid
