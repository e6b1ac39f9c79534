// Keyword data files: a text file loaded once, whole, into an in-memory line buffer owned by one instance;
// typed values read by keyword or by line number; blocks (begin mark .. end mark, up to three levels) walked
// by one client at a time; the file-name catalogue "nomfich.dat"; and the writer of keyword lines.
//
// Lines are 1-based. A stored line has its leading blanks removed and every tab turned into a blank; lines
// may carry at most 256 significant characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "global_data/status.hpp"
#include "platform/memory.hpp"
#include "time/time.hpp"

namespace tavro {

// Search types of keyword reads.
inline constexpr std::int32_t FromFile = 1;          // lines 1..BufferLines
inline constexpr std::int32_t FromBlock = 2;         // the current outer block, mark lines included
inline constexpr std::int32_t FromBlockInBlock = 3;  // the current block inside that block

// Loads `fileName` (leading and trailing blanks ignored for the file operations). fileForm 1 (default) is a
// formatted text file, 2 unformatted. Every failure stops the program. `enterDataId` must be 0 on entry.
void ConstructEnterData(std::int32_t& enterDataId, std::string_view fileName,
                        std::optional<std::int32_t> fileForm = std::nullopt);
Status KillEnterData(std::int32_t& enterDataId);

// Kills the keyword-file instance held in an ID variable when it goes out of scope, if the caller has not
// killed it already: a stop that unwinds through the caller leaves no instance behind. The normal path still
// kills explicitly, so that a failed kill stops with the caller's own message.
class EnterDataScope {
 public:
  explicit EnterDataScope(std::int32_t& enterDataId) : m_id(enterDataId) {}
  ~EnterDataScope();
  EnterDataScope(const EnterDataScope&) = delete;
  EnterDataScope& operator=(const EnterDataScope&) = delete;

 private:
  std::int32_t& m_id;
};
Status GetEnterDataFileName(std::int32_t enterDataId, std::string& fileName);
Status GetBufferLineCount(std::int32_t enterDataId, std::int32_t& count);
// The stored line without trailing blanks. A line number outside 1..count gives an empty text and STATUS_OK.
Status GetBufferLine(std::int32_t enterDataId, std::int32_t lineNumber, std::string& text);

// For messages about a keyword's value: the number of the first line whose text before its first colon is
// `keyword` (blanks around it ignored), with that line in `text`; 0 and an empty text when no line is.
std::int32_t FindKeywordLine(std::int32_t enterDataId, std::string_view keyword, std::string& text);

// How the keyword reader splits a stored line (without trailing blanks) into keyword and value: the one
// delimiter rule, for every reader of keyword lines. The delimiter is the first ":", unless the line has none
// or that ":" is followed by "/" or "\" (a path such as C:/dir), and then the first blank. A line whose
// first ":" is its last character is one the reader stops on ("Found : at the end of line."); the split
// itself never stops.
struct KeywordLineSplit {
  // DelimiterPos (1-based): the keyword part is columns 1 .. position-1 and the value part the columns after
  // it. When no blank lies inside the 256 columns the position is 0: the keyword part is empty and the whole
  // line is the value.
  std::int32_t position = 0;
  bool hasColon = false;       // the line holds a ":" (a path's included): the reader counts it as delimited
  bool pathColon = false;      // the first ":" is followed by "/" or "\": the first blank delimits instead
  bool endsWithColon = false;  // the first ":" ends the line (not a path's)
  std::string_view keyword;    // the keyword part, trailing blanks kept
  std::string_view value;      // the value part, leading blanks kept
};
KeywordLineSplit SplitKeywordLine(std::string_view line) noexcept;

// What a GetData call looks for. Exactly one of `keyword` and `bufferLineNumber` must be given.
struct GetDataOptions {
  std::int32_t searchType = FromFile;
  std::optional<std::string_view> text;  // description logged to the message log when the keyword is missing
  std::optional<std::int32_t> bufferLineNumber;  // read this line (the whole line is the value)
  std::optional<std::string_view> keyword;
  std::optional<std::string_view> clientName;  // "Unknown Client" when absent
  bool caseSensitive = true;
  std::size_t capacity = 256;  // string reads: length of the caller's text field
};

// GetData: `flag` receives the number of values read (0: keyword not found). See each variant's presets.
Status GetData(std::string& value, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::string_view> defaultValue = std::nullopt);
Status GetData(std::int32_t& value, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::int32_t> defaultValue = std::nullopt);
Status GetData(bool& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<bool> defaultValue = std::nullopt);
Status GetData(float& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<float> defaultValue = std::nullopt);
Status GetData(double& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<double> defaultValue = std::nullopt);
Status GetData(std::span<std::int32_t> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<std::int32_t> defaultValue = std::nullopt);
Status GetData(std::span<float> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<float> defaultValue = std::nullopt);
Status GetData(std::span<double> values, std::int32_t enterDataId, std::int32_t& flag,
               const GetDataOptions& options, std::optional<double> defaultValue = std::nullopt);
Status GetData(DateTime& value, std::int32_t enterDataId, std::int32_t& flag, const GetDataOptions& options,
               std::optional<DateTime> defaultValue = std::nullopt);

// The first number of each buffer line firstLine .. firstLine + values.size() - 1, into values in order: the
// values that as many GetData(float&) calls by buffer line number would give, the same texts accepted and
// refused, read on several threads. firstUnreadable is the index (0-based) of the first line that holds no
// readable number, values.size() when every line does; values from that index on are unspecified.
// STATUS_OK, or the state of an instance that is not live.
Status GetLineReals(std::int32_t enterDataId, std::int32_t firstLine, std::span<float> values,
                    std::int64_t& firstUnreadable);

// Marks a loaded file so that its last kill hands the lines on to the next ConstructEnterData instead of
// freeing them: when that construction opens the same file, unchanged (same device, inode, size and times),
// it takes them without reading the file again. Any other construction frees them. For a file that two
// clients read one after the other (a grid data file: the grid, then the field on it).
Status ShareBufferWithNextLoad(std::int32_t enterDataId);

// A text in memory that stands for a file of a given name while the object lives: a program that makes a
// keyword file from another format (the grid data file of a netCDF bathymetry) hands it to the modules that
// read such files with no file on disk, and they read it as they read the file (the same lines, the same
// values, the same stops). A ConstructEnterData of that name (blanks around it ignored) loads a copy of the
// bytes, or takes the lines a kill handed on (ShareBufferWithNextLoad) as it does for an unchanged file; no
// file of that name is opened. When two live texts have one name, the later one is loaded.
// A text read by a chain of loads that hand the lines on (a grid, then the field on it) can be given with
// `once`: the first load then takes the bytes themselves rather than a copy, and a later load that finds no
// lines handed on stops as for a file that is gone.
class MemoryText {
 public:
  MemoryText(std::string name, platform::ByteBlock bytes, bool once = false);
  ~MemoryText();
  MemoryText(const MemoryText&) = delete;
  MemoryText& operator=(const MemoryText&) = delete;

  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::uint64_t m_serial = 0;
};

// The bytes of the live memory text a load of `name` would take; nullopt when no memory text has that name,
// or when a load took them (see MemoryText's `once`).
std::optional<std::string_view> FindMemoryText(std::string_view name);

// Whether a live memory text has the name `name` (its bytes taken by a load or not).
bool IsMemoryText(std::string_view name);

// The lines a kill handed on for the next load of `name` (ShareBufferWithNextLoad), read without a load (no
// instance, nothing logged): their count, 0 when no lines of that name are handed on, and line n (1..count)
// as stored (leading blanks removed, then tabs made blanks, trailing blanks removed; empty outside that
// range).
std::int32_t HandedOnLineCount(std::string_view name);
std::string_view HandedOnLine(std::string_view name, std::int32_t n);

// Whether a load of `name` finds something to read: a memory text of that name, or a file.
bool DataFileExists(std::string_view name);

// The codes of the three search types (each output optional).
void GetSearchTypes(std::int32_t* fromFile, std::int32_t* fromBlock = nullptr,
                    std::int32_t* fromBlockInBlock = nullptr);

// Blocks. The first LookForBlock of a client passes any number (usually 0) in `clientNumber`, which the call
// replaces with the number the client then passes back on every block call. firstLine/lastLine are the lines
// of the begin and end marks.
Status LookForBlock(std::int32_t enterDataId, std::int32_t& clientNumber, std::string_view beginMark,
                    std::string_view endMark, bool& blockFound, std::int32_t* firstLine = nullptr,
                    std::int32_t* lastLine = nullptr);
Status LookForBlockInBlock(std::int32_t enterDataId, std::int32_t& clientNumber, std::string_view beginMark,
                           std::string_view endMark, bool& blockFound, std::int32_t* firstLine = nullptr,
                           std::int32_t* lastLine = nullptr);
Status LookForBlockInBlockInBlock(std::int32_t enterDataId, std::int32_t& clientNumber,
                                  std::string_view beginMark, std::string_view endMark, bool& blockFound,
                                  std::int32_t* firstLine = nullptr, std::int32_t* lastLine = nullptr);
Status Block_Unlock(std::int32_t enterDataId, std::int32_t clientNumber);
Status RestartBufferSearch(std::int32_t enterDataId);
Status RestartBlockSearch(std::int32_t enterDataId, std::optional<std::int32_t> clientNumber = std::nullopt);
Status GetBlockSize(std::int32_t enterDataId, std::int32_t clientNumber, std::int32_t& startLine,
                    std::int32_t& endLine, std::optional<std::int32_t> searchType = std::nullopt);

// A list of output instants from a keyword holding offsets in seconds and a repeat interval.
Status ReadOutputInstants(std::int32_t enterDataId, const DateTime& beginTime, const DateTime& endTime,
                          std::string_view keyword, std::int32_t searchType,
                          std::vector<DateTime>& outputTimes, bool& outputsOn, std::int32_t& outputCount);

// Keyword-line writers (the unit is open). Layout: keyword left-justified in 24 columns, ":" in column 25, a
// blank and the value.
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::string& value);  // blank -> "No data"
void WriteKeywordTextLine(std::int32_t unit, std::string_view text);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, bool value);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::int32_t value);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::int32_t value1, std::int32_t value2);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, float value);
// Vectors: every element as the scalar member writes it, one blank between elements, all on one line.
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::span<const float> values);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, std::span<const std::int32_t> values);
void WriteKeywordLine(std::int32_t unit, std::string_view keyword, const DateTime& value);

// The line WriteKeywordLine(unit, keyword, value) writes for a text value, without its end of line (a blank
// value becomes "No data"), for writers that make a keyword file in memory.
std::string KeywordLineText(std::string_view keyword, std::string& value);

// The real rendering of the keyword writer: the shortest fixed format for the magnitude, trimmed.
std::string KeywordRealText(float value);

// File-name catalogue "nomfich.dat" in the working directory. STATUS_OK when a name was delivered,
// STATUS_KEYWORD_MISSING when the keyword is absent and no name could be built. `capacity` is the length of
// the caller's file-name field.
Status ReadFileName(std::string_view keyword, std::string& fileName,
                    std::optional<std::string_view> message = std::nullopt, const DateTime* time = nullptr,
                    std::optional<std::string_view> extension = std::nullopt, std::size_t capacity = 256);
// root + "YYMMDDHH." + extension, into a field of `capacity` characters (stops with "Root too long. " when
// the field is too short).
void CreateName(std::string& fileName, std::size_t capacity, std::string_view root,
                std::string_view extension, const DateTime& time);

}  // namespace tavro
