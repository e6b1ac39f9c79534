// Keyword data files: the instance list, loading a file into its line buffer, the small accessors and the
// kill.
//
// A file is read whole, in one go (a large one by the worker threads, each a piece), into one block of
// memory, which is then turned into the stored lines in place (see LineBuffer::Adopt). Reading it once
// instead of counting and storing in two passes gives the same buffer: the line count comes from the bytes
// already in memory, so the index is still allocated once.
#include "enter_data/enter_data.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "enter_data/internal/enter_data_internal.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "global_data/registry.hpp"
#include "platform/console.hpp"
#include "platform/file_units.hpp"
#include "platform/memory.hpp"
#include "platform/parallel.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace enter_data {
namespace {

InstanceList<EnterDataRecord>& Instances() {
  static InstanceList<EnterDataRecord> instances(module::EnterData,
                                                 "ModuleEnterData - LocateObjEnterData - ERR01");
  return instances;
}

// The module's current instance: set by every operation that locates one, cleared by a complete kill.
EnterDataRecord* g_current = nullptr;

// A block of bytes owned through malloc, so that the line buffer can shrink it in place afterwards.
struct MallocBlock {
  char* data = nullptr;
  std::size_t size = 0;
  ~MallocBlock() { std::free(data); }
  char* release() {
    char* p = data;
    data = nullptr;
    return p;
  }
};

// Reads the whole file open on `stream` (not read from yet). False on a read error; throws std::bad_alloc
// when memory runs out, with `requested` the size of the block that could not be had. A large regular file is
// read by the worker threads (`pieces` then describes what each read); a file that changes size meanwhile is
// read on from where its bytes in file order end, as a read from start to end would meet it.
bool ReadWholeStream(std::FILE* stream, MallocBlock& block, std::vector<ReadPiece>& pieces,
                     std::uint64_t& requested) {
  std::size_t capacity = 4096;
  struct stat info {};
  // One more byte than the file holds, so that the read after the last byte sees the end of file without a
  // second allocation.
  const bool sized = fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (sized) capacity = static_cast<std::size_t>(info.st_size) + 1;
  requested = capacity;
  platform::CheckAllocation();
  block.data = static_cast<char*>(std::malloc(capacity));
  if (block.data == nullptr) throw std::bad_alloc();
  block.size = 0;
  if (sized) {
    if (!ReadInPieces(fileno(stream), block.data, capacity - 1, pieces, block.size)) return false;
    if (!pieces.empty()) return true;
    if (block.size > 0 && fseeko(stream, static_cast<off_t>(block.size), SEEK_SET) != 0) return false;
  }
  for (;;) {
    if (block.size == capacity) {  // the file grew since fstat, or is not a regular file
      requested = capacity * 2;
      void* bigger = std::realloc(block.data, capacity * 2);
      if (bigger == nullptr) throw std::bad_alloc();
      block.data = static_cast<char*>(bigger);
      capacity *= 2;
    }
    const std::size_t got = std::fread(block.data + block.size, 1, capacity - block.size, stream);
    block.size += got;
    if (got == 0) return std::ferror(stream) == 0;
  }
}

// The identity of the file open on `stream`; `known` false when it cannot be told.
EnterDataRecord::FileIdentity IdentityOf(std::FILE* stream) {
  EnterDataRecord::FileIdentity identity;
  struct stat info {};
  if (stream == nullptr || fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  identity.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  identity.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  identity.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  identity.known = true;
  return identity;
}

// The buffer a kill handed on (ShareBufferWithNextLoad): the next load takes it when it opens the same,
// unchanged file, and drops it otherwise, so it lives from one construction to the next at most.
struct SharedBuffer {
  std::string name;  // the file name as opened (blanks around it removed)
  EnterDataRecord::FileIdentity identity;
  LineBuffer buffer;
  bool held = false;
};
SharedBuffer& Shared() {
  static SharedBuffer shared;
  return shared;
}

// The live memory texts, oldest first. Each holds its bytes; a load copies them, since the line buffer is
// made in place and a text may be loaded more than once.
struct HeldText {
  std::string name;  // blanks around it removed
  platform::ByteBlock bytes;
  std::uint64_t serial = 0;
  std::size_t size = 0;  // of the bytes, also once a load took them
  bool once = false;     // the first load takes the bytes
  bool taken = false;
};
std::vector<HeldText>& HeldTexts() {
  static std::vector<HeldText> texts;
  return texts;
}

HeldText* FindHeld(std::string_view name) {
  std::vector<HeldText>& texts = HeldTexts();
  for (auto at = texts.rbegin(); at != texts.rend(); ++at)
    if (at->name == name) return &*at;
  return nullptr;
}

// The console line that says why a file that exists could not be opened for reading (`error` an errno value).
void ReportUnreadable(std::string_view name, int error) {
  if (error == EISDIR) {
    console::ListLine("Data File is a directory, not a file : ", name);
  } else if (error == ENOTSUP) {
    // A FIFO or a device could block the run or never end; only regular files are read.
    console::ListLine("Data File is not a regular file (a pipe, device or socket) : ", name);
  } else {
    console::ListLine("Data File cannot be opened : ", name, " (", std::strerror(error), ")");
  }
}

// Fills `record.Buffer` from the open unit, or from the bytes of a memory text when `held` is given; stops on
// a line that is too long.
void LoadBuffer(EnterDataRecord& record, std::string_view name, std::string_view readFailMessage,
                HeldText* held = nullptr) {
  MallocBlock block;
  LineBuffer::LongLine longLine;
  bool fits = true;
  std::uint64_t requested = 0;
  try {
    std::vector<ReadPiece> pieces;
    if (held != nullptr && held->once) {
      requested = held->size + 1;
      block.size = held->size;
      block.data = held->bytes.Release();
      held->taken = true;
    } else if (held != nullptr) {
      requested = held->bytes.size();
      platform::CheckAllocation();
      block.data = static_cast<char*>(std::malloc(held->bytes.size() + 1));
      if (block.data == nullptr) throw std::bad_alloc();
      block.size = held->bytes.size();
      platform::ParallelCopy(block.data, held->bytes.data(), block.size);
    } else if (!ReadWholeStream(platform::UnitStream(record.Unit), block, pieces, requested)) {
      StopWithMessage(readFailMessage);
    }
    if (block.size == 0) return;  // an empty file has no buffer
    requested = 0;
    fits = record.Buffer.Adopt(block.release(), block.size, pieces, longLine);
  } catch (const std::bad_alloc&) {  // the bytes or the line index cannot be allocated
    if (requested == 0) requested = record.Buffer.indexBytes();
    StopOutOfMemory("the data file " + std::string(name), requested,
                    "ModuleEnterData - ConstructEnterData - ERR04");
  } catch (const std::length_error&) {  // more lines than a line number can name
    StopOutOfMemory("the data file " + std::string(name), block.size,
                    "ModuleEnterData - ConstructEnterData - ERR04");
  }
  if (!fits) {
    console::ListLine("Maximum of ", static_cast<std::int32_t>(kMaxLineLength), " characters is supported.");
    console::ListLine("String: ", longLine.text);
    console::ListLine("File  : ", name);
    console::ListLine("Line  : ", longLine.lineNumber);
    StopWithMessage("ModuleEnterData - ConstructEnterData - ERR05");
  }
}

}  // namespace

EnterDataRecord* Access(std::int32_t id, Status& state) {
  if (id <= 0) {
    state = STATUS_NOT_CONSTRUCTED;
    return nullptr;
  }
  if (g_current == nullptr || g_current->InstanceID != id) g_current = &Instances().Locate(id);
  state = CheckReadLock(module::EnterData, id);
  return g_current;
}

std::size_t BufferMemoryBytes(std::int32_t enterDataId) {
  Status state = STATUS_OK;
  const EnterDataRecord* record = Access(enterDataId, state);
  return record != nullptr ? record->Buffer.memoryBytes() : 0;
}

}  // namespace enter_data

using enter_data::Access;
using enter_data::EnterDataRecord;

void ConstructEnterData(std::int32_t& enterDataId, std::string_view fileName,
                        std::optional<std::int32_t> fileForm) {
  // The first construction of a run (or after a registry reset) starts a fresh list: forget its records.
  if (!IsModuleRegistered(module::EnterData)) enter_data::g_current = nullptr;
  EnterDataRecord& record =
      enter_data::Instances().Construct(enterDataId, "ModuleEnterData - ConstructEnterData - ERR99");
  enter_data::g_current = &record;

  const std::string_view name = text::Trim(fileName);
  record.FileName = std::string(fileName.substr(0, enter_data::kMaxLineLength));
  record.LoadName = std::string(name);
  enter_data::SharedBuffer& shared = enter_data::Shared();
  if (enter_data::HeldText* held = enter_data::FindHeld(name)) {
    // A memory text: no unit and no file; the lines a kill handed on are taken as for an unchanged file.
    record.Identity.known = true;
    record.Identity.memory = true;
    record.Identity.inode = held->serial;
    record.Identity.size = held->size;
    const bool reuse = shared.held && shared.identity == record.Identity && shared.name == name;
    shared.held = false;
    if (reuse) record.Buffer = std::move(shared.buffer);
    shared.buffer = enter_data::LineBuffer();
    if (!reuse && held->taken) {
      console::ListLine("Data File does not exists : ", name);
      StopWithMessage("ModuleEnterData - ConstructEnterData - ERR02");
    }
    if (!reuse) enter_data::LoadBuffer(record, name, "ModuleEnterData - ConstructEnterData - ERR02", held);
    enterDataId = record.InstanceID;
    return;
  }
  if (!platform::FileExists(name)) console::ListLine("Data File does not exists : ", name);

  std::int32_t unit = 0;
  if (UnitsManager(unit, OPEN_FILE) != STATUS_OK)
    StopWithMessage("ConstructEnterData - ModuleEnterData - ERR01");
  record.Unit = unit;

  // An unformatted file is opened the same way and read as text lines: no client passes that form.
  const std::int32_t form = fileForm.value_or(1);
  if (form != 1 && form != 2) StopWithMessage("ModuleEnterData - ConstructEnterData - ERR06");
  const std::string_view openFailMessage = form == 1 ? "ModuleEnterData - ConstructEnterData - ERR02"
                                                     : "ModuleEnterData - ConstructEnterData - ERR03";
  if (!platform::OpenUnit(unit, name, platform::OpenMode::ReadExisting)) {
    // A missing file was reported above; anything else that exists but cannot be read is said here.
    const int error = errno;
    if (platform::FileExists(name)) enter_data::ReportUnreadable(name, error);
    StopWithMessage(openFailMessage);
  }

  // A stop while the file is read (a line too long, no memory for it) closes the file on the way out.
  struct CloseOnStop {
    std::int32_t unit;
    bool armed = true;
    ~CloseOnStop() {
      if (armed && platform::IsUnitOpen(unit)) platform::CloseUnit(unit);
    }
  } closeOnStop{unit};
  // A grid data file is read by the grid and then by the field on it: the second load takes the lines the
  // first one left, when the file is still the same, instead of reading and splitting it again.
  record.Identity = enter_data::IdentityOf(platform::UnitStream(unit));
  const bool reuse =
      shared.held && record.Identity.known && shared.identity == record.Identity && shared.name == name;
  shared.held = false;  // taken now or dropped, also when the load below stops
  if (reuse) record.Buffer = std::move(shared.buffer);
  shared.buffer = enter_data::LineBuffer();
  if (!reuse) enter_data::LoadBuffer(record, name, openFailMessage);

  closeOnStop.armed = false;
  if (UnitsManager(unit, CLOSE_FILE) != STATUS_OK)
    StopWithMessage("ModuleEnterData - ConstructEnterData - ERR06");
  enterDataId = record.InstanceID;
}

MemoryText::MemoryText(std::string name, platform::ByteBlock bytes, bool once) : m_name(text::Trim(name)) {
  static std::uint64_t serials = 0;
  m_serial = ++serials;
  const std::size_t size = bytes.size();
  enter_data::HeldTexts().push_back({m_name, std::move(bytes), m_serial, size, once, false});
}

MemoryText::~MemoryText() {
  std::vector<enter_data::HeldText>& texts = enter_data::HeldTexts();
  std::erase_if(texts, [this](const enter_data::HeldText& held) { return held.serial == m_serial; });
  // Lines handed on from this text would be taken by nothing else: they go with it.
  enter_data::SharedBuffer& shared = enter_data::Shared();
  if (shared.held && shared.identity.memory && shared.identity.inode == m_serial) {
    shared.held = false;
    shared.buffer = enter_data::LineBuffer();
  }
}

std::optional<std::string_view> FindMemoryText(std::string_view name) {
  const enter_data::HeldText* held = enter_data::FindHeld(text::Trim(name));
  if (held == nullptr || held->taken) return std::nullopt;
  return held->bytes.view();
}

bool IsMemoryText(std::string_view name) { return enter_data::FindHeld(text::Trim(name)) != nullptr; }

std::int32_t HandedOnLineCount(std::string_view name) {
  const enter_data::SharedBuffer& shared = enter_data::Shared();
  return shared.held && shared.name == text::Trim(name) ? shared.buffer.lineCount() : 0;
}

std::string_view HandedOnLine(std::string_view name, std::int32_t n) {
  return HandedOnLineCount(name) > 0 ? enter_data::Shared().buffer.line(n) : std::string_view();
}

bool DataFileExists(std::string_view name) {
  return enter_data::FindHeld(text::Trim(name)) != nullptr || platform::FileExists(text::Trim(name));
}

Status ShareBufferWithNextLoad(std::int32_t enterDataId) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  record->ShareOnKill = true;
  return STATUS_OK;
}

Status KillEnterData(std::int32_t& enterDataId) {
  // The record owns its buffer: freeing the record frees the lines, unless they are handed on.
  const Status status = enter_data::Instances().Kill(enterDataId, [](EnterDataRecord& record) {
    if (!record.ShareOnKill || !record.Identity.known) return;
    enter_data::SharedBuffer& shared = enter_data::Shared();
    shared.name = record.LoadName;
    shared.identity = record.Identity;
    shared.buffer = std::move(record.Buffer);
    shared.held = true;
  });
  if (status == STATUS_OK) enter_data::g_current = nullptr;
  return status;
}

Status GetEnterDataFileName(std::int32_t enterDataId, std::string& fileName) {
  Status state = STATUS_OK;
  const EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  fileName = std::string(text::TrimRight(record->FileName));
  return STATUS_OK;
}

Status GetBufferLineCount(std::int32_t enterDataId, std::int32_t& count) {
  Status state = STATUS_OK;
  const EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  count = record->BufferLines();
  return STATUS_OK;
}

Status GetBufferLine(std::int32_t enterDataId, std::int32_t lineNumber, std::string& text) {
  Status state = STATUS_OK;
  const EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  text.assign(record->Buffer.line(lineNumber));
  return STATUS_OK;
}

std::int32_t FindKeywordLine(std::int32_t enterDataId, std::string_view keyword, std::string& text) {
  std::int32_t count = 0;
  GetBufferLineCount(enterDataId, count);
  for (std::int32_t line = 1; line <= count; ++line) {
    GetBufferLine(enterDataId, line, text);
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text::Trim(std::string_view(text).substr(0, colon)) == keyword)
      return line;
  }
  text.clear();
  return 0;
}

EnterDataScope::~EnterDataScope() {
  if (m_id <= 0) return;
  // On the way up from a stop: a second stop here must not escape a destructor.
  try {
    KillEnterData(m_id);
  } catch (const Stop&) {
    m_id = 0;
  }
}

}  // namespace tavro
