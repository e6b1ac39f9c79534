#include "netcdf_grid/internal/netcdf_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "global_data/global_data.hpp"
#include "platform/console.hpp"

namespace tavro::netcdf_grid {

NcFile::~NcFile() {
  // On the way up from a stop: the stop already says what went wrong, so a close failure adds nothing.
  if (m_id >= 0) static_cast<void>(nc_close(m_id));
}

namespace {

// The walk of a classic header behind ClassicDataEnd.
class ClassicHeader {
 public:
  explicit ClassicHeader(std::string_view bytes) : m_bytes(bytes) {}

  // The first variable type read that the file's kind has not, once the walk is done.
  std::optional<std::uint64_t> unknownType() const { return m_unknownType; }

  std::uint64_t operator()() {
    if (m_bytes.size() < 4 || m_bytes.substr(0, 3) != "CDF") return 0;
    m_version = static_cast<unsigned char>(m_bytes[3]);
    if (m_version != 1 && m_version != 2 && m_version != 5) return 0;
    m_at = 4;
    std::uint64_t records = 0;
    if (!Count(records) || !List(0x0A, [this] { return Dimension(); }) || !Attributes() ||
        !List(0x0B, [this] { return Variable(); }))
      return 0;
    std::uint64_t end = m_fixedEnd;
    // A file still being written in streaming mode gives no number of records.
    const bool streaming = records == (m_version == 5 ? UINT64_MAX : 0xFFFFFFFFu);
    if (m_recordVariables > 0 && records > 0 && !streaming) {
      // The only record variable's records are not padded to 4 bytes, though its size in the header is.
      const std::uint64_t recordSize = m_recordVariables == 1 ? m_onlyRecordSize : m_recordSize;
      end = std::max(end, Add(m_recordBegin, Product(records, recordSize)));
    }
    return end;
  }

 private:
  static std::uint64_t Product(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
  }
  static std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
  }

  // The bytes of one value of the external type `type`, 0 for no classic type.
  static std::uint64_t TypeSize(std::uint64_t type) {
    return type == 1 || type == 2 || type == 7     ? 1
           : type == 3 || type == 8                ? 2
           : type == 4 || type == 5 || type == 9   ? 4
           : type == 6 || type == 10 || type == 11 ? 8
                                                   : 0;
  }
  // A count or a length: 64 bits in CDF-5, else 32.
  bool Count(std::uint64_t& value) { return Number(m_version == 5 ? 8 : 4, value); }
  bool Number(std::size_t width, std::uint64_t& value) {
    if (m_bytes.size() - m_at < width) return false;
    value = 0;
    for (std::size_t k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(m_bytes[m_at++]);
    return true;
  }
  bool Skip(std::uint64_t length) {
    if (length > m_bytes.size() - m_at) return false;
    m_at += static_cast<std::size_t>(length);
    return true;
  }
  // A tag and a count of items (absent: two zeros), then the items; every item takes at least 4 bytes.
  template <class Item>
  bool List(std::uint64_t tag, Item item) {
    std::uint64_t kind = 0;
    std::uint64_t count = 0;
    if (!Number(4, kind) || !Count(count)) return false;
    if (kind == 0 && count == 0) return true;
    if (kind != tag || count > (m_bytes.size() - m_at) / 4) return false;
    for (std::uint64_t k = 0; k < count; ++k)
      if (!item()) return false;
    return true;
  }
  bool Name() {
    std::uint64_t length = 0;
    return Count(length) && length <= m_bytes.size() && Skip((length + 3) / 4 * 4);
  }
  bool Attributes() {
    return List(0x0C, [this] {
      std::uint64_t type = 0;
      std::uint64_t count = 0;
      if (!Name() || !Number(4, type) || !Count(count)) return false;
      const std::uint64_t size = TypeSize(type);
      return size != 0 && count <= m_bytes.size() && Skip((count * size + 3) / 4 * 4);
    });
  }
  bool Dimension() {
    std::uint64_t length = 0;
    if (!Name() || !Count(length)) return false;
    m_dimensionLengths.push_back(length);
    return true;
  }
  bool Variable() {
    std::uint64_t rank = 0;
    std::uint64_t type = 0;
    std::uint64_t size = 0;
    std::uint64_t begin = 0;
    if (!Name() || !Count(rank) || rank > m_bytes.size()) return false;
    bool record = false;
    std::uint64_t recordValues = 1;  // the values of one record, for a record variable
    for (std::uint64_t k = 0; k < rank; ++k) {
      std::uint64_t dimid = 0;
      if (!Count(dimid) || dimid >= m_dimensionLengths.size()) return false;
      if (k == 0) record = m_dimensionLengths[dimid] == 0;
      if (k > 0) recordValues = Product(recordValues, m_dimensionLengths[dimid]);
    }
    if (!Attributes() || !Number(4, type)) return false;
    if (TypeSize(type) == 0 || (m_version != 5 && type > 6)) {
      m_unknownType = type;
      return false;
    }
    if (!Count(size) || !Number(m_version == 1 ? 4 : 8, begin)) return false;
    if (record) {
      m_onlyRecordSize = Product(recordValues, TypeSize(type));
      m_recordBegin = m_recordVariables == 0 ? begin : std::min(m_recordBegin, begin);
      m_recordSize = Add(m_recordSize, size);
      ++m_recordVariables;
    } else {
      m_fixedEnd = std::max(m_fixedEnd, Add(begin, size));
    }
    return true;
  }

  std::string_view m_bytes;
  std::vector<std::uint64_t> m_dimensionLengths;  // 0 for the record dimension
  std::size_t m_at = 0;
  unsigned char m_version = 0;
  std::uint64_t m_fixedEnd = 0;
  std::uint64_t m_recordBegin = 0;
  std::uint64_t m_recordSize = 0;      // one record of every record variable
  std::uint64_t m_onlyRecordSize = 0;  // one record of the last record variable, unpadded
  std::uint64_t m_recordVariables = 0;
  std::optional<std::uint64_t> m_unknownType;
};

// The size of the regular file `name` and, when it is a classic-format netCDF file, where its header says
// the data ends (0 otherwise). Headers are read up to their first megabytes: a header longer than that is
// not checked.
void ClassicSizes(const std::string& name, std::uint64_t& fileSize, std::uint64_t& dataEnd,
                  std::optional<std::uint64_t>& unknownType) {
  fileSize = dataEnd = 0;
  unknownType.reset();
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  fileSize = static_cast<std::uint64_t>(status.st_size);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, std::uint64_t{16} << 20)),
                   '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  ClassicHeader header(head);
  dataEnd = header();
  unknownType = header.unknownType();
}

}  // namespace

std::uint64_t ClassicDataEnd(std::string_view head) { return ClassicHeader(head)(); }

std::optional<std::uint64_t> ClassicUnknownVariableType(std::string_view head) {
  ClassicHeader header(head);
  header();
  return header.unknownType();
}

void NcFile::Open(std::string_view path, int mode, std::string_view stopMessage) {
  m_name = std::string(path);
  std::uint64_t fileSize = 0;
  std::uint64_t dataEnd = 0;
  std::optional<std::uint64_t> unknownType;
  ClassicSizes(m_name, fileSize, dataEnd, unknownType);
  if (unknownType) {
    console::ListLine(m_name, ": its header gives a variable the type ", std::to_string(*unknownType),
                      ", which no netCDF file of its format has: the file is damaged");
    StopWithMessage(stopMessage);
  }
  CheckNc(nc_open(m_name.c_str(), mode, &m_id), m_name, "cannot open it", stopMessage);
  // The library reads the values a cut classic file no longer holds as fill values, without a word: an
  // interrupted download would become a grid of land, and a copy of it (--into) as long as the header says.
  if (dataEnd > fileSize) {
    console::ListLine(m_name, ": the file holds ", std::to_string(fileSize),
                      " bytes, but its header places data up to byte ", std::to_string(dataEnd),
                      ": it was cut short (a download or a copy that did not finish?)");
    StopWithMessage(stopMessage);
  }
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
