// Grid data instances: construction (reading the field out of a grid data file), the getters and the kill.
#include "grid_data/grid_data.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "grid_data/internal/record.hpp"
#include "horizontal_grid/horizontal_grid.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/memory.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro {

namespace grid_data {
InstanceList<GridDataRecord>& Instances() {
  static InstanceList<GridDataRecord> list(module::GridData, "ModuleGridData - LocateObjGridData - ERR01");
  return list;
}
}  // namespace grid_data

namespace {

using grid_data::GridDataRecord;
using grid_data::Instances;

constexpr std::string_view kClientName = "ModuleGridData";

// The lines of the begin and end marks of the data block.
struct Block {
  std::int32_t first = kIntFill;
  std::int32_t last = kIntFill;
};

// Reads buffer line `line` as a vector of values.size() reals; `count` gets the number of values stored.
Status ReadLineValues(std::int32_t enterDataId, std::int32_t line, std::span<float> values,
                      std::int32_t& count) {
  GetDataOptions options;
  options.bufferLineNumber = line;
  return GetData(values, enterDataId, count, options);
}

// Reads the first number of buffer line `line`.
Status ReadLineValue(std::int32_t enterDataId, std::int32_t line, float& value) {
  GetDataOptions options;
  options.bufferLineNumber = line;
  std::int32_t count = 0;
  return GetData(value, enterDataId, count, options);
}

// A cell index the file gives as a real, truncated toward zero. False when it lies outside lb..ub (a NaN
// too), which is checked on the real so that a huge value never reaches the integer conversion.
bool IndexWithin(float value, std::int32_t lb, std::int32_t ub, std::int32_t& index) {
  const float truncated = std::trunc(value);
  if (!(truncated >= static_cast<float>(lb) && truncated <= static_cast<float>(ub))) return false;
  index = static_cast<std::int32_t>(truncated);
  return true;
}

std::string IndexText(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(std::trunc(value)));
  return text;
}

std::string RangeText(std::int32_t lb, std::int32_t ub) {
  return text::IntText(lb) + ".." + text::IntText(ub);
}

// An indexed line names a cell the field does not have: writing it would go outside the arrays.
[[noreturn]] void CellOutsideField(const GridDataRecord& record, std::int32_t line, float i, float j,
                                   const float* k, std::string_view stopMessage) {
  std::string message = "Grid data file " + record.FileName + ", line " + text::IntText(line) +
                        ": cell i = " + IndexText(i) + ", j = " + IndexText(j);
  if (k != nullptr) message += ", k = " + IndexText(*k);
  message += " is outside the field (i " + RangeText(record.Size.ILB, record.Size.IUB) + ", j " +
             RangeText(record.Size.JLB, record.Size.JUB);
  if (k != nullptr) message += ", k " + RangeText(record.KLB, record.KUB);
  message += ")";
  console::ListLine(message);
  StopWithMessage(stopMessage);
}

// The lines printed when a one-value-per-line 2D block ends before every cell got its value.
void ReportShort2DBlock(const GridDataRecord& record, std::int32_t line) {
  console::ListLine("Error in File=", record.FileName);
  console::ListLine("Error in Line=", line);
  console::ListLine("Error reading GridData2D");
}

// The text of buffer line `line`, for the console lines that show it.
std::string LineText(std::int32_t enterDataId, std::int32_t line) {
  std::string text;
  GetBufferLine(enterDataId, line, text);
  return text;
}

std::string Where(const GridDataRecord& record, std::int32_t line) {
  return "Grid data file " + std::string(text::Trim(record.FileName)) + ", line " + text::IntText(line) +
         ": ";
}

// A value line that cannot be read as the layout's numbers: the console line says where and what it holds.
[[noreturn]] void UnreadableLine(const GridDataRecord& record, std::int32_t enterDataId, std::int32_t line,
                                 std::string_view expected, std::string_view stopMessage) {
  console::ListLine(Where(record, line), "\"", LineText(enterDataId, line), "\" is not ", expected);
  StopWithMessage(stopMessage);
}

// NaN and infinity read as numbers (the writers of other tools spell them "NaN" and "Infinity", and a value
// beyond the 32-bit range reads as infinity), but no filter or map can work with them: such a depth stops the
// run before anything is written.
constexpr std::string_view kNotFinite = "ReadGridDataFile - ModuleGridData - ERR185";

template <std::size_t N>
void CheckFinite(const GridDataRecord& record, std::int32_t enterDataId, std::int32_t line,
                 const float (&values)[N], std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(values[k])) {
      console::ListLine(Where(record, line), "\"", LineText(enterDataId, line),
                        "\" holds a value that is not a finite number");
      StopWithMessage(kNotFinite);
    }
}

// The first value line of a block decides its layout by the number of values on it. A line with none (blank)
// or with a number of values no layout takes would leave every cell at the default value, turning the whole
// sea into land without a word: it stops, naming the line and the layouts allowed.
std::int32_t BlockLayout(const GridDataRecord& record, std::int32_t enterDataId, const Block& block,
                         std::span<float> values, std::string_view readStop, std::string_view layoutStop,
                         std::string_view allowed) {
  std::int32_t count = 0;
  const Status first = ReadLineValues(enterDataId, block.first + 1, values, count);
  if (first != STATUS_OK && first != STATUS_VALUE_UNREADABLE) StopWithMessage(readStop);
  if (count == 0 || count == 2) {
    console::ListLine(Where(record, block.first + 1), "the data block starts with a line of ", count,
                      " values; it must start with ", allowed);
    StopWithMessage(layoutStop);
  }
  return count;
}

// A one-value-per-line block shorter than the cells it must fill stops before the field is allocated, with
// the lines the reading would print when it reached the end mark (so a header that declares a huge window
// over a short block costs no memory).
void CheckOneValueBlockLength(const GridDataRecord& record, const Block& block, std::uint64_t values,
                              bool threeD, std::string_view stopMessage) {
  const std::uint64_t lines =
      block.last > block.first ? static_cast<std::uint64_t>(block.last - block.first - 1) : 0;
  if (lines >= values) return;
  if (threeD) {
    console::ListLine();
    console::ListLine("Error reading GridData3D");
  } else {
    ReportShort2DBlock(record, block.last);
  }
  StopWithMessage(stopMessage);
}

// Lines of a one-value-per-line block after the one that filled the last cell are not read; a duplicated line
// would shift every later cell unnoticed, so their number is said.
void WarnUnreadLines(const GridDataRecord& record, std::int32_t enterDataId, const Block& block,
                     std::int32_t lastRead) {
  std::int32_t unread = 0;
  for (std::int32_t line = lastRead + 1; line < block.last; ++line)
    if (!text::Trim(LineText(enterDataId, line)).empty()) ++unread;
  if (unread == 0) return;
  const std::string warning = "Warning: grid data file " + std::string(text::Trim(record.FileName)) + ": " +
                              text::IntText(unread) + " value lines after the last cell (line " +
                              text::IntText(lastRead) + ") were not read";
  console::ListLine(warning);
  WriteMessageLog(warning);
}

std::uint64_t WorkCells(const GridDataRecord& record) {
  const GridBounds& w = record.WorkSize;
  return static_cast<std::uint64_t>(Extent(w.ILB, w.IUB)) * Extent(w.JLB, w.JUB);
}

void Read2DBlock(GridDataRecord& record, std::int32_t enterDataId, const Block& block, std::int32_t layout) {
  Array2D<float>& field = record.GridData2D;
  float values[3];
  std::int32_t count = 0;
  if (layout == 3) {
    // "i j value" lines, cells in any order; a cell named twice keeps the later value.
    for (std::int32_t line = block.first + 1; line <= block.last - 1; ++line) {
      if (ReadLineValues(enterDataId, line, values, count) != STATUS_OK)
        UnreadableLine(record, enterDataId, line, "three numbers i j value",
                       "ReadGridDataFile - ModuleGridData - ERR160");
      CheckFinite(record, enterDataId, line, values, 3);
      std::int32_t i = 0;
      std::int32_t j = 0;
      if (!IndexWithin(values[0], record.Size.ILB, record.Size.IUB, i) ||
          !IndexWithin(values[1], record.Size.JLB, record.Size.JUB, j))
        CellOutsideField(record, line, values[0], values[1], nullptr,
                         "ReadGridDataFile - ModuleGridData - ERR165");
      field(i, j) = values[2];
    }
  } else if (layout == 1) {
    // One value per line, rows of WorkSize in turn. The lines are parsed all at once, on several threads;
    // the first line (in file order) that does not hold a number or holds one that is not finite stops as
    // reading line by line would stop there.
    const GridBounds& w = record.WorkSize;
    const std::int64_t rows = std::int64_t{w.IUB} - w.ILB + 1;
    const std::int64_t columns = std::int64_t{w.JUB} - w.JLB + 1;
    const std::int64_t cells = rows > 0 && columns > 0 ? rows * columns : 0;
    const std::int64_t available =
        std::clamp<std::int64_t>(std::int64_t{block.last} - block.first - 1, 0, cells);
    std::vector<float> depths(static_cast<std::size_t>(available));
    std::int64_t unreadable = available;
    if (GetLineReals(enterDataId, block.first + 1, depths, unreadable) != STATUS_OK)
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR180");
    std::atomic<std::int64_t> notFinite{unreadable};
    platform::ParallelRanges(0, unreadable - 1, std::int64_t{platform::ParallelThreads()} * 4, 16384,
                             [&](std::int64_t from, std::int64_t to) {
                               for (std::int64_t k = from; k <= to; ++k) {
                                 if (std::isfinite(depths[static_cast<std::size_t>(k)])) continue;
                                 std::int64_t seen = notFinite.load();
                                 while (k < seen && !notFinite.compare_exchange_weak(seen, k)) {
                                 }
                                 return;
                               }
                             });
    if (notFinite.load() < unreadable) {
      const auto line = static_cast<std::int32_t>(block.first + 1 + notFinite.load());
      values[0] = depths[static_cast<std::size_t>(notFinite.load())];
      CheckFinite(record, enterDataId, line, values, 1);
    }
    if (unreadable < available)
      UnreadableLine(record, enterDataId, static_cast<std::int32_t>(block.first + 1 + unreadable), "a number",
                     "ReadGridDataFile - ModuleGridData - ERR180");
    if (available < cells) {  // CheckOneValueBlockLength stops before this
      ReportShort2DBlock(record, static_cast<std::int32_t>(block.first + available + 1));
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR170");
    }
    // The values come in rows and the field lies in columns: copied over in bands of rows, the bands in
    // parallel.
    platform::ParallelRanges(0, rows - 1, std::int64_t{platform::ParallelThreads()} * 4, 8,
                             [&](std::int64_t from, std::int64_t to) {
                               for (std::int32_t j = w.JLB; j <= w.JUB; ++j) {
                                 for (std::int64_t r = from; r <= to; ++r) {
                                   field(static_cast<std::int32_t>(w.ILB + r), j) =
                                       depths[static_cast<std::size_t>(r * columns + (j - w.JLB))];
                                 }
                               }
                             });
    WarnUnreadLines(record, enterDataId, block, static_cast<std::int32_t>(block.first + cells));
  }
  // Four or more values on the first line: read as "i j value" above, where the first line stops (ERR160).
}

void Read3DBlock(GridDataRecord& record, std::int32_t enterDataId, const Block& block, std::int32_t layout) {
  Array3D<float>& field = record.GridData3D;
  float values[4];
  std::int32_t count = 0;
  if (layout >= 4) {
    // "i j k value" lines.
    for (std::int32_t line = block.first + 1; line <= block.last - 1; ++line) {
      if (ReadLineValues(enterDataId, line, values, count) != STATUS_OK)
        UnreadableLine(record, enterDataId, line, "four numbers i j k value",
                       "ReadGridDataFile - ModuleGridData - ERR220");
      CheckFinite(record, enterDataId, line, values, 4);
      std::int32_t i = 0;
      std::int32_t j = 0;
      std::int32_t k = 0;
      if (!IndexWithin(values[0], record.Size.ILB, record.Size.IUB, i) ||
          !IndexWithin(values[1], record.Size.JLB, record.Size.JUB, j) ||
          !IndexWithin(values[2], record.KLB, record.KUB, k))
        CellOutsideField(record, line, values[0], values[1], &values[2],
                         "ReadGridDataFile - ModuleGridData - ERR225");
      field(i, j, k) = values[3];
    }
  } else if (layout == 3) {
    // "i j value" lines: the value holds for every layer of the cell.
    const std::span<float> triple(values, 3);
    for (std::int32_t line = block.first + 1; line <= block.last - 1; ++line) {
      if (ReadLineValues(enterDataId, line, triple, count) != STATUS_OK)
        UnreadableLine(record, enterDataId, line, "three numbers i j value",
                       "ReadGridDataFile - ModuleGridData - ERR230");
      CheckFinite(record, enterDataId, line, values, 3);
      std::int32_t i = 0;
      std::int32_t j = 0;
      if (!IndexWithin(values[0], record.Size.ILB, record.Size.IUB, i) ||
          !IndexWithin(values[1], record.Size.JLB, record.Size.JUB, j))
        CellOutsideField(record, line, values[0], values[1], nullptr,
                         "ReadGridDataFile - ModuleGridData - ERR235");
      for (std::int32_t k = record.KLB; k <= record.KUB; ++k) field(i, j, k) = values[2];
    }
  } else if (layout == 1) {
    // One value per line, layers fastest.
    std::int32_t line = block.first;
    for (std::int32_t i = record.WorkSize.ILB; i <= record.WorkSize.IUB; ++i) {
      for (std::int32_t j = record.WorkSize.JLB; j <= record.WorkSize.JUB; ++j) {
        for (std::int32_t k = record.KLB; k <= record.KUB; ++k) {
          ++line;
          if (line >= block.last) {
            console::ListLine();
            console::ListLine("Error reading GridData3D");
            StopWithMessage("ReadGridDataFile - ModuleGridData - ERR240");
          }
          if (ReadLineValue(enterDataId, line, values[0]) != STATUS_OK)
            UnreadableLine(record, enterDataId, line, "a number",
                           "ReadGridDataFile - ModuleGridData - ERR250");
          CheckFinite(record, enterDataId, line, values, 1);
          field(i, j, k) = values[0];
        }
      }
    }
    WarnUnreadLines(record, enterDataId, block, line);
  }
}

// A 3D field read from a 2D block: one value per line in 2D row order, given to every layer of its cell.
void Read2DBlockInto3D(GridDataRecord& record, std::int32_t enterDataId, const Block& block) {
  Array3D<float>& field = record.GridData3D;
  float value[1] = {0.0f};
  const std::span<float> single(value, 1);
  std::int32_t count = 0;
  std::int32_t line = block.first;
  for (std::int32_t i = record.WorkSize.ILB; i <= record.WorkSize.IUB; ++i) {
    for (std::int32_t j = record.WorkSize.JLB; j <= record.WorkSize.JUB; ++j) {
      ++line;
      if (line >= block.last) {
        ReportShort2DBlock(record, line);
        StopWithMessage("ReadGridDataFile - ModuleGridData - ERR190");
      }
      if (ReadLineValues(enterDataId, line, single, count) != STATUS_OK)
        UnreadableLine(record, enterDataId, line, "one number", "ReadGridDataFile - ModuleGridData - ERR200");
      CheckFinite(record, enterDataId, line, value, 1);
      for (std::int32_t k = record.KLB; k <= record.KUB; ++k) field(i, j, k) = value[0];
    }
  }
  WarnUnreadLines(record, enterDataId, block, line);
}

// A 3D field holds one layer over Size for every k of KLB..KUB. A range without a layer, with indices the
// layer loops could not step past, or too large for the memory of the machine stops here, before anything is
// allocated, instead of building a field nothing can be read into or failing halfway through the allocation.
void CheckLayers(const GridDataRecord& record) {
  constexpr std::int32_t kLimit = 1 << 30;
  const std::int32_t klb = record.KLB;
  const std::int32_t kub = record.KUB;
  if (klb <= kub && klb > -kLimit && kub < kLimit) {
    const GridBounds& s = record.Size;
    const double values = (static_cast<double>(s.IUB) - s.ILB + 1.0) *
                          (static_cast<double>(s.JUB) - s.JLB + 1.0) * (static_cast<double>(kub) - klb + 1.0);
    const double available = static_cast<double>(platform::PhysicalMemoryBytes());
    if (available <= 0.0 || values * sizeof(float) <= available) return;
  }
  console::ListLine("Grid data file ", record.FileName, ": the layers KLB ", klb, " to KUB ", kub,
                    " give no 3D field this machine can hold");
  StopWithMessage("ConstructGridData - ModuleGridData - ERR05");
}

// The console line before the stop on a key of the field that cannot be read: where it stands and what it
// must be.
void ReportUnreadableKey(std::int32_t enterDataId, std::string_view fileName, std::string_view keyword,
                         std::string_view allowed) {
  std::string text;
  const std::int32_t line = FindKeywordLine(enterDataId, keyword, text);
  console::ListLine("Grid data file ", text::Trim(fileName), ", line ", std::to_string(line), ": \"", text,
                    "\" cannot be read; ", keyword, " must be ", allowed);
}

// Reads the keys of the field and its data block out of the record's file.
void ReadGridDataFile(GridDataRecord& record, bool hasTimeInstance) {
  std::int32_t enterDataId = 0;
  const EnterDataScope keywordFile(enterDataId);
  ConstructEnterData(enterDataId, record.FileName);

  std::int32_t flag = 0;
  GetDataOptions options;
  options.clientName = kClientName;

  options.keyword = "FILL_VALUE";
  if (GetData(record.FillValue, enterDataId, flag, options, -99.0f) != STATUS_OK) {
    ReportUnreadableKey(enterDataId, record.FileName, "FILL_VALUE", "a number");
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR20");
  }
  std::string typeZUV;
  options.keyword = "TYPE_ZUV";
  if (GetData(typeZUV, enterDataId, flag, options, std::string_view("Z")) != STATUS_OK) {
    ReportUnreadableKey(enterDataId, record.FileName, "TYPE_ZUV", "Z, U or V");
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR30");
  }
  options.keyword = "EVOLUTION";
  if (GetData(record.Evolution, enterDataId, flag, options, false) != STATUS_OK) {
    ReportUnreadableKey(enterDataId, record.FileName, "EVOLUTION", "0 or 1");
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR40");
  }

  if (record.Evolution) {
    if (!hasTimeInstance) StopWithMessage("ReadGridDataFile - ModuleGridData - ERR50");
    if (record.Is3D) StopWithMessage("ReadGridDataFile - ModuleGridData - ERR60");
    options.capacity = grid_data::kNameLength;
    options.keyword = "EVOLUTION_FILE";
    if (GetData(record.EvolutionFile, enterDataId, flag, options, std::string_view("******.***")) !=
        STATUS_OK)
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR70");
    if (flag == 0) StopWithMessage("ReadGridDataFile - ModuleGridData - ERR80");
    options.keyword = "PROPERTY_NAME";
    if (GetData(record.PropertyName, enterDataId, flag, options, std::string_view("Bathymetry")) != STATUS_OK)
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR90");
  }

  // U values lie on the faces between columns, so a row holds one more of them than cells; V values likewise
  // per column. The halo of Size leaves room for the extra one.
  const std::string_view type = text::TrimRight(typeZUV);
  if (type == "Z" || type == "z") {
    record.TypeZUV = TypeZ;
  } else if (type == "U" || type == "u") {
    record.TypeZUV = TypeU;
    record.WorkSize.JUB += 1;
  } else if (type == "V" || type == "v") {
    record.TypeZUV = TypeV;
    record.WorkSize.IUB += 1;
  } else {
    console::ListLine("Invalid type ZUV in grid data ", record.FileName);
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR100");
  }

  std::int32_t client = 0;
  bool found = false;
  bool twoDBlockIn3D = false;
  Block block;
  if (record.Is3D) {
    if (LookForBlock(enterDataId, client, "<BeginGridData3D>", "<EndGridData3D>", found, &block.first,
                     &block.last) != STATUS_OK)
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR130");
    if (!found) {
      if (LookForBlock(enterDataId, client, "<BeginGridData2D>", "<EndGridData2D>", found, &block.first,
                       &block.last) != STATUS_OK)
        StopWithMessage("ReadGridDataFile - ModuleGridData - ERR140");
      twoDBlockIn3D = true;
    }
  } else {
    if (LookForBlock(enterDataId, client, "<BeginGridData2D>", "<EndGridData2D>", found, &block.first,
                     &block.last) != STATUS_OK)
      StopWithMessage("ReadGridDataFile - ModuleGridData - ERR110");
    if (!found) {
      RecordError(MAGNITUDE_WARNING, TYPE_KEYWORD, "Block <BeginGridData2D>, <EndGridData2D> not found",
                  false);
      RecordError(MAGNITUDE_WARNING, TYPE_KEYWORD,
                  "Are you using the old format <BeginBathymetry>, <EndBathymetry>?", false);
      RecordError(MAGNITUDE_WARNING, TYPE_KEYWORD, "File : " + std::string(text::Trim(record.FileName)),
                  false);
      if (LookForBlock(enterDataId, client, "<BeginBathymetry>", "<EndBathymetry>", found, &block.first,
                       &block.last) != STATUS_OK)
        StopWithMessage("ReadGridDataFile - ModuleGridData - ERR120");
    }
  }
  if (!found) {
    console::ListLine("Invalid Grid Data File");
    console::ListLine("File :", record.FileName);
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR260");
  }

  // The layout and, for one value per line, the length of the block are known before the field is
  // allocated.
  const std::string file(text::Trim(record.FileName));
  if (record.Is3D) {
    std::int32_t layout = 1;
    const std::uint64_t layers = Extent(record.KLB, record.KUB);
    if (twoDBlockIn3D) {
      CheckOneValueBlockLength(record, block, WorkCells(record), false,
                               "ReadGridDataFile - ModuleGridData - ERR190");
    } else {
      float values[4];
      layout = BlockLayout(record, enterDataId, block, values, "ReadGridDataFile - ModuleGridData - ERR210",
                           "ReadGridDataFile - ModuleGridData - ERR215",
                           "1 value (one per line), 3 (i j value) or 4 (i j k value)");
      if (layout == 1)
        CheckOneValueBlockLength(record, block, WorkCells(record) * layers, true,
                                 "ReadGridDataFile - ModuleGridData - ERR240");
    }
    AllocateOrStop(record.GridData3D, record.Size, record.KLB, record.KUB, record.DefaultValue,
                   "the 3D field of " + file, "ReadGridDataFile - ModuleGridData - ERR310");
    if (twoDBlockIn3D)
      Read2DBlockInto3D(record, enterDataId, block);
    else
      Read3DBlock(record, enterDataId, block, layout);
  } else {
    float values[3];
    const std::int32_t layout =
        BlockLayout(record, enterDataId, block, values, "ReadGridDataFile - ModuleGridData - ERR150",
                    "ReadGridDataFile - ModuleGridData - ERR155", "1 value (one per line) or 3 (i j value)");
    if (layout == 1)
      CheckOneValueBlockLength(record, block, WorkCells(record), false,
                               "ReadGridDataFile - ModuleGridData - ERR170");
    AllocateOrStop(record.GridData2D, record.Size, record.DefaultValue, "the 2D field of " + file,
                   "ReadGridDataFile - ModuleGridData - ERR290");
    if (record.Evolution)
      AllocateOrStop(record.GridData2DInitial, record.Size, record.DefaultValue,
                     "the initial 2D field of " + file, "ReadGridDataFile - ModuleGridData - ERR300");
    Read2DBlock(record, enterDataId, block, layout);
  }

  if (Block_Unlock(enterDataId, client) != STATUS_OK)
    StopWithMessage("ReadGridDataFile - ModuleGridData - ERR270");
  if (KillEnterData(enterDataId) != STATUS_OK) StopWithMessage("ReadGridDataFile - ModuleGridData - ERR280");
}

// The largest value (fill values included) and the smallest value above the fill value, continued from what
// `record` holds.
void ScanMinMax(GridDataRecord& record, float value) {
  if (value > record.MaxValue) record.MaxValue = value;
  if (value < record.MinValue && value > record.FillValue) record.MinValue = value;
}

}  // namespace

void ConstructGridData(std::int32_t& gridDataId, std::int32_t horizontalGridId,
                       const GridDataOptions& options) {
  GridDataRecord& record = Instances().Construct(gridDataId, "ModuleGridData - ConstructGridData - ERR04");

  if (options.KLB && options.KUB) {
    record.KLB = *options.KLB;
    record.KUB = *options.KUB;
    record.Is3D = true;
  }

  if (options.fileName) {
    // The whole name: a name cut to a fixed field could lead to another file than the one the grid was
    // read from.
    record.FileName = text::TrimRight(*options.fileName);
  } else {
    std::string name;
    if (ReadFileName("IN_GRID_DATA", name, "GridData File", nullptr, std::nullopt, grid_data::kNameLength) !=
        STATUS_OK)
      StopWithMessage("ConstructGridData - ModuleGridData - ERR01");
    record.FileName = text::TrimRight(name);
  }
  if (!DataFileExists(record.FileName)) {
    console::ListLine();
    console::ListLine("GridData file especified does not exists: ", record.FileName);
    StopWithMessage("ConstructGridData - ModuleGridData - ERR02");
  }

  record.ObjHorizontalGrid = AssociateInstance(module::HorizontalGrid, horizontalGridId);
  if (options.timeId) record.ObjTime = AssociateInstance(module::Time, *options.timeId);
  record.DefaultValue = options.defaultValue.value_or(kRealFill);

  if (GetHorizontalGridSize(horizontalGridId, &record.Size, &record.WorkSize) != STATUS_OK)
    StopWithMessage("ConstructGridData - ModuleGridData - ERR03");
  if (record.Is3D) CheckLayers(record);

  ReadGridDataFile(record, options.timeId.has_value());

  record.MaxValue = kRealFill;
  record.MinValue = kRealFillMax;
  const GridBounds& w = record.WorkSize;
  if (!record.Is3D) {
    for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
      for (std::int32_t i = w.ILB; i <= w.IUB; ++i) ScanMinMax(record, record.GridData2D(i, j));
    if (record.Evolution) {
      record.GridData2DInitial = record.GridData2D;
      grid_data::ReadFileEvolution(record);
    }
  } else {
    for (std::int32_t k = record.KLB; k <= record.KUB; ++k)
      for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
        for (std::int32_t i = w.ILB; i <= w.IUB; ++i) ScanMinMax(record, record.GridData3D(i, j, k));
  }

  gridDataId = record.InstanceID;
}

Status KillGridData(std::int32_t& gridDataId) {
  return Instances().Kill(gridDataId, [](GridDataRecord& record) {
    if (record.Evolution) grid_data::WriteFileEvolution(record);
    if (record.ObjTime != 0) DeassociateInstance(module::Time, record.ObjTime);
    if (DeassociateInstance(module::HorizontalGrid, record.ObjHorizontalGrid) == 0)
      StopWithMessage("KillGridData - ModuleGridData - ERR02");
  });
}

namespace {

// Hands out one field under a read lock; a field the instance does not have is a programming error.
template <class Field>
Status HandOut(std::int32_t gridDataId, Field GridDataRecord::*member, const Field*& field) {
  Status state = STATUS_OK;
  GridDataRecord* record = Instances().Access(gridDataId, state);
  if (record == nullptr) return state;
  if (!((*record).*member).allocated()) StopWithMessage("GetGridData - ModuleGridData - ERR01");
  Read_LockInstance(module::GridData, gridDataId);
  field = &((*record).*member);
  return STATUS_OK;
}

// Unlike most ungetters, this one also takes an idle instance: giving back a field that was never handed out
// is then caught by the registry's reader count, which stops the program, instead of passing unnoticed.
template <class Field>
Status GiveBack(std::int32_t gridDataId, const Field*& field) {
  const Status state = Instances().State(gridDataId);
  if (!IsLive(state)) return state;
  field = nullptr;
  Read_Unlock(module::GridData, gridDataId, "UngetGridData");
  return STATUS_OK;
}

// Copies one scalar of a live instance.
template <class Value, class Member>
Status CopyScalar(std::int32_t gridDataId, Member GridDataRecord::*member, Value& value) {
  return Instances().Read(gridDataId, [&](const GridDataRecord& record) { value = record.*member; });
}

}  // namespace

Status GetGridData(std::int32_t gridDataId, const Array2D<float>*& field) {
  return HandOut(gridDataId, &GridDataRecord::GridData2D, field);
}
Status GetGridData(std::int32_t gridDataId, const Array3D<float>*& field) {
  return HandOut(gridDataId, &GridDataRecord::GridData3D, field);
}
Status GetGridDataInitial2D(std::int32_t gridDataId, const Array2D<float>*& field) {
  return HandOut(gridDataId, &GridDataRecord::GridData2DInitial, field);
}
Status UngetGridData(std::int32_t gridDataId, const Array2D<float>*& field) {
  return GiveBack(gridDataId, field);
}
Status UngetGridData(std::int32_t gridDataId, const Array3D<float>*& field) {
  return GiveBack(gridDataId, field);
}

Status GetGridDataFileName(std::int32_t gridDataId, std::string& fileName) {
  return CopyScalar(gridDataId, &GridDataRecord::FileName, fileName);
}
Status GetGridDataMaxValue(std::int32_t gridDataId, float& maxValue) {
  return CopyScalar(gridDataId, &GridDataRecord::MaxValue, maxValue);
}
Status GetGridDataMinValue(std::int32_t gridDataId, float& minValue) {
  return CopyScalar(gridDataId, &GridDataRecord::MinValue, minValue);
}
Status GetGridDataFillValue(std::int32_t gridDataId, float& fillValue) {
  return CopyScalar(gridDataId, &GridDataRecord::FillValue, fillValue);
}
Status GetGridDataType(std::int32_t gridDataId, std::int32_t& typeZUV) {
  return CopyScalar(gridDataId, &GridDataRecord::TypeZUV, typeZUV);
}
Status GetGridDataIs3D(std::int32_t gridDataId, bool& is3D) {
  return CopyScalar(gridDataId, &GridDataRecord::Is3D, is3D);
}
Status GetGridDataEvolution(std::int32_t gridDataId, bool& evolution) {
  return CopyScalar(gridDataId, &GridDataRecord::Evolution, evolution);
}

Status ModifyGridData(std::int32_t gridDataId, const Array2D<float>& field, std::optional<bool> add) {
  auto& list = Instances();
  const Status state = list.State(gridDataId);
  if (state != STATUS_IDLE) return state;
  GridDataRecord& record = list.Locate(gridDataId);
  if (!record.Evolution) return STATUS_UNFINISHED;

  const GridBounds& w = record.WorkSize;
  if (!field.Contains(w.ILB, w.JLB) || !field.Contains(w.IUB, w.JUB)) {
    console::ListLine("The field given to ModifyGridData does not cover the work window of grid data ",
                      record.InstanceID);
    StopWithMessage("ModifyGridData - ModuleGridData - ERR01");
  }
  const float sign = add.value_or(true) ? 1.0f : -1.0f;
  for (std::int32_t j = w.JLB; j <= w.JUB; ++j)
    for (std::int32_t i = w.ILB; i <= w.IUB; ++i) record.GridData2D(i, j) += sign * field(i, j);
  return STATUS_OK;
}

}  // namespace tavro
