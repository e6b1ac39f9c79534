// Reading HDF5 files in the tests through the library's C API directly, independently of the layer under
// test: what a file holds, as any other HDF5 reader would see it.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test {

class RawFile {
 public:
  explicit RawFile(const std::filesystem::path& path) {
    Quiet quiet;
    m_id = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  }
  ~RawFile() {
    if (m_id >= 0) H5Fclose(m_id);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  bool ok() const { return m_id >= 0; }

  // The kind of the object at `path`: H5I_GROUP, H5I_DATASET, or H5I_BADID when there is none.
  H5I_type_t Kind(const std::string& path) const {
    Quiet quiet;
    const hid_t object = H5Oopen(m_id, path.c_str(), H5P_DEFAULT);
    if (object < 0) return H5I_BADID;
    const H5I_type_t kind = H5Iget_type(object);
    H5Oclose(object);
    return kind;
  }

  // Member names of a group, in name order.
  std::vector<std::string> Members(const std::string& group) const {
    std::vector<std::string> names;
    const hid_t g = H5Gopen2(m_id, group.c_str(), H5P_DEFAULT);
    H5G_info_t info;
    H5Gget_info(g, &info);
    for (hsize_t n = 0; n < info.nlinks; ++n) {
      char name[512];
      H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, n, name, sizeof name, H5P_DEFAULT);
      names.emplace_back(name);
    }
    H5Gclose(g);
    return names;
  }

  // Extents as the library lists them (slowest first).
  std::vector<hsize_t> Dims(const std::string& path) const {
    const hid_t d = H5Dopen2(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t space = H5Dget_space(d);
    std::vector<hsize_t> dims(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)));
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    H5Sclose(space);
    H5Dclose(d);
    return dims;
  }

  // Whether the dataset's stored type is the same as `nativeType` (H5T_NATIVE_FLOAT and the like).
  bool HasType(const std::string& path, hid_t nativeType) const {
    const hid_t d = H5Dopen2(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t type = H5Dget_type(d);
    const bool same = H5Tequal(type, nativeType) > 0;
    H5Tclose(type);
    H5Dclose(d);
    return same;
  }

  // Chunk extents (empty for a dataset that is not chunked) and deflate level (-1 without deflate).
  std::vector<hsize_t> Chunk(const std::string& path) const {
    const hid_t d = H5Dopen2(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t plist = H5Dget_create_plist(d);
    std::vector<hsize_t> chunk;
    if (H5Pget_layout(plist) == H5D_CHUNKED) {
      chunk.resize(8);
      chunk.resize(static_cast<std::size_t>(H5Pget_chunk(plist, 8, chunk.data())));
    }
    H5Pclose(plist);
    H5Dclose(d);
    return chunk;
  }
  int DeflateLevel(const std::string& path) const {
    const hid_t d = H5Dopen2(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t plist = H5Dget_create_plist(d);
    int level = -1;
    for (int n = 0; n < H5Pget_nfilters(plist); ++n) {
      unsigned flags = 0;
      std::size_t count = 1;
      unsigned values[1] = {0};
      unsigned config = 0;
      char name[64];
      if (H5Pget_filter2(plist, static_cast<unsigned>(n), &flags, &count, values, sizeof name, name,
                         &config) == H5Z_FILTER_DEFLATE)
        level = static_cast<int>(values[0]);
    }
    H5Pclose(plist);
    H5Dclose(d);
    return level;
  }

  // Whether the object has the attribute; a scalar real attribute's value; a string attribute's stored bytes
  // (its full fixed length) and padding.
  bool HasAttribute(const std::string& path, const std::string& name) const {
    const hid_t object = H5Oopen(m_id, path.c_str(), H5P_DEFAULT);
    const bool has = H5Aexists(object, name.c_str()) > 0;
    H5Oclose(object);
    return has;
  }
  float RealAttribute(const std::string& path, const std::string& name) const {
    const hid_t object = H5Oopen(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t attribute = H5Aopen(object, name.c_str(), H5P_DEFAULT);
    float value = 0.0f;
    H5Aread(attribute, H5T_NATIVE_FLOAT, &value);
    H5Aclose(attribute);
    H5Oclose(object);
    return value;
  }
  bool RealAttributeIsFloat32(const std::string& path, const std::string& name) const {
    const hid_t object = H5Oopen(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t attribute = H5Aopen(object, name.c_str(), H5P_DEFAULT);
    const hid_t type = H5Aget_type(attribute);
    const hid_t space = H5Aget_space(attribute);
    const bool is = H5Tequal(type, H5T_NATIVE_FLOAT) > 0 && H5Sget_simple_extent_type(space) == H5S_SCALAR;
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(attribute);
    H5Oclose(object);
    return is;
  }
  struct StringAttribute {
    std::string bytes;
    bool spacePadded = false;
  };
  StringAttribute StringAttributeOf(const std::string& path, const std::string& name) const {
    const hid_t object = H5Oopen(m_id, path.c_str(), H5P_DEFAULT);
    const hid_t attribute = H5Aopen(object, name.c_str(), H5P_DEFAULT);
    const hid_t type = H5Aget_type(attribute);
    StringAttribute value;
    value.bytes.resize(H5Tget_size(type));
    value.spacePadded = H5Tget_strpad(type) == H5T_STR_SPACEPAD;
    H5Aread(attribute, type, value.bytes.data());
    H5Tclose(type);
    H5Aclose(attribute);
    H5Oclose(object);
    return value;
  }

  // The whole dataset, converted to T, in file order (fastest index last in the library's listing).
  template <class T>
  std::vector<T> Values(const std::string& path, hid_t nativeType) const {
    std::size_t count = 1;
    for (hsize_t d : Dims(path)) count *= static_cast<std::size_t>(d);
    std::vector<T> values(count);
    const hid_t d = H5Dopen2(m_id, path.c_str(), H5P_DEFAULT);
    H5Dread(d, nativeType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    H5Dclose(d);
    return values;
  }
  std::vector<float> Reals(const std::string& path) const { return Values<float>(path, H5T_NATIVE_FLOAT); }
  std::vector<std::int32_t> Ints(const std::string& path) const {
    return Values<std::int32_t>(path, H5T_NATIVE_INT32);
  }

 private:
  // The library prints no error stack meanwhile (probing for objects that may be missing).
  struct Quiet {
    Quiet() {
      H5Eget_auto2(H5E_DEFAULT, &function, &data);
      H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~Quiet() { H5Eset_auto2(H5E_DEFAULT, function, data); }
    H5E_auto2_t function = nullptr;
    void* data = nullptr;
  };

  hid_t m_id = -1;
};

}  // namespace tavro::test
