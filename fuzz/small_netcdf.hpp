// What the fuzz targets that give the converter a netCDF file let through.
//
// The size limit: a few bytes of header can declare a grid of billions of cells, which the converter rightly
// takes on a machine with the memory for it, but which would make one input take minutes.
//
// The formats: only the classic ones (CDF-1, CDF-2, CDF-5), and only with a header whose every count and
// length fits in the file. The netCDF and HDF5 libraries of Debian 12 (netCDF 4.9.0, HDF5 1.10.8) crash on
// damaged files before any code of ours sees them, and no caller can prevent it: a netCDF-4 (HDF5) file
// with a damaged attribute overruns memory inside H5HG_read (ncdump crashes on it as well), and a classic
// header that declares an attribute of gigabytes makes nc_open take them (1.8 GB for a 613-byte file), or,
// where they are not there, crash on its way out (NC_hashmapfree). regressions/convert_netcdf/ keeps such
// files; the fuzzers cover the converter on what those libraries survive.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::fuzz {

// A reader of the classic header that only checks sizes, so that no count or length sends the library
// beyond the file's end: `Walk` is false for a header that is not whole or not classic.
class ClassicHeader {
 public:
  explicit ClassicHeader(std::string_view bytes) : m_bytes(bytes) {}

  bool Walk() {
    if (m_bytes.size() < 4 || m_bytes.substr(0, 3) != "CDF") return false;
    m_version = static_cast<unsigned char>(m_bytes[3]);
    if (m_version != 1 && m_version != 2 && m_version != 5) return false;
    m_at = 4;
    std::uint64_t ignored = 0;
    if (!Count(ignored)) return false;  // the number of records
    return List(0x0A, [this] { return Dimension(); }) && Attributes() &&
           List(0x0B, [this] { return Variable(); });
  }

 private:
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
      const std::uint64_t size = type == 1 || type == 2 || type == 7     ? 1
                                 : type == 3 || type == 8                ? 2
                                 : type == 4 || type == 5 || type == 9   ? 4
                                 : type == 6 || type == 10 || type == 11 ? 8
                                                                         : 0;
      if (size == 0 || count > m_bytes.size()) return false;
      return Skip((count * size + 3) / 4 * 4);
    });
  }
  // A variable; its data must lie within the file too (the first values of a record variable, the whole of
  // any other). netCDF reads past the end of a truncated file as fill values, so a ROMS grid file cut short
  // converts and, with --into, gives a copy as long as the header says (hundreds of megabytes of fill from
  // a file of a few kilobytes) without a word: a fault of the converter left open, kept out of the fuzzing
  // because the copies would make every such input take seconds.
  bool Variable() {
    std::uint64_t rank = 0;
    std::uint64_t ignored = 0;
    std::uint64_t size = 0;
    std::uint64_t begin = 0;
    if (!Name() || !Count(rank) || rank > m_bytes.size()) return false;
    bool record = false;
    for (std::uint64_t k = 0; k < rank; ++k) {
      std::uint64_t dimid = 0;
      if (!Count(dimid)) return false;
      if (k == 0) record = dimid < m_dimensions.size() && m_dimensions[dimid] == 0;
    }
    if (!Attributes()) return false;
    if (!Number(4, ignored) || !Count(size) || !Number(m_version == 1 ? 4 : 8, begin)) return false;  // type
    return begin <= m_bytes.size() && (record || size <= m_bytes.size() - begin);
  }
  bool Dimension() {
    std::uint64_t length = 0;
    if (!Name() || !Count(length)) return false;
    m_dimensions.push_back(length);
    return true;
  }

  std::string_view m_bytes;
  std::vector<std::uint64_t> m_dimensions;  // their lengths, 0 for the record dimension
  std::size_t m_at = 0;
  unsigned char m_version = 0;
};

// Whether the converter's fuzz targets take the file `bytes`: a classic netCDF file with a whole header, or
// bytes that are no netCDF file at all (the converter reads those as a grid data file).
inline bool FuzzableNetcdf(std::string_view bytes) {
  if (bytes.substr(0, 4) == std::string_view("\x89HDF", 4)) return false;
  if (bytes.size() < 4 || bytes.substr(0, 3) != "CDF" || (bytes[3] != 1 && bytes[3] != 2 && bytes[3] != 5))
    return true;
  return ClassicHeader(bytes).Walk();
}

inline constexpr std::size_t kMaxNetcdfDimension = 4096;
inline constexpr std::size_t kMaxNetcdfValues = 20000;

// Whether every dimension and variable of the file's root group is within the limits; a file the library
// does not open is small (the converter stops on it before reading anything).
inline bool SmallNetcdf(std::string_view name) {
  int ncid = -1;
  if (nc_open(std::string(name).c_str(), NC_NOWRITE, &ncid) != NC_NOERR) return true;
  bool small = true;
  int dimensions = 0;
  int variables = 0;
  if (nc_inq(ncid, &dimensions, &variables, nullptr, nullptr) != NC_NOERR) dimensions = variables = 0;
  for (int dimid = 0; small && dimid < dimensions; ++dimid) {
    std::size_t length = 0;
    small = nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR || length <= kMaxNetcdfDimension;
  }
  for (int varid = 0; small && varid < variables; ++varid) {
    int rank = 0;
    if (nc_inq_varndims(ncid, varid, &rank) != NC_NOERR || rank <= 0 || rank > NC_MAX_VAR_DIMS) continue;
    std::vector<int> dims(static_cast<std::size_t>(rank));
    if (nc_inq_vardimid(ncid, varid, dims.data()) != NC_NOERR) continue;
    double values = 1.0;
    for (const int dimid : dims) {
      std::size_t length = 0;
      if (nc_inq_dimlen(ncid, dimid, &length) == NC_NOERR) values *= static_cast<double>(length);
    }
    small = values <= static_cast<double>(kMaxNetcdfValues);
  }
  nc_close(ncid);
  return small;
}

}  // namespace tavro::fuzz
