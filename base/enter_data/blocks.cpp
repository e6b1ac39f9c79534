// Blocks: a begin-mark line, any lines, the end-mark line; up to three levels, walked by one client at a
// time.
//
// The walking position of every level lives in the instance, so the module hands the first walker a client
// number drawn from the process-wide generator and refuses other numbers until that walker unlocks.
#include <algorithm>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/random.hpp"
#include "platform/text_util.hpp"

namespace tavro {
namespace enter_data {
namespace {

// The first word of line n (the text before its delimiter, blanks around it removed): what is compared with a
// block mark, letter case included. Every line looked at is scanned, so a line ending in ":" stops the walk
// wherever it lies.
std::string_view FirstWord(EnterDataRecord& record, std::int32_t n) {
  return text::Trim(KeywordPart(record.Buffer.line(n), BufferDelimiter(record, n)));
}

// One level's walk over lines from..to: the next begin mark, then its end mark before any other begin mark.
// `start`/`end` are the level's fields. Outputs are the fields as they stand after the search and before a
// failed search (no begin mark) resets them.
void SearchBlock(EnterDataRecord& record, std::int32_t from, std::int32_t to, std::string_view beginMark,
                 std::string_view endMark, std::int32_t& start, std::int32_t& end, bool& blockFound,
                 std::int32_t* firstLine, std::int32_t* lastLine) {
  const std::string_view begin = text::Trim(beginMark);
  const std::string_view finish = text::Trim(endMark);
  from = std::max(from, 1);
  to = std::min(to, record.BufferLines());
  blockFound = false;
  bool beginFound = false;
  // Block marks are words: only the lines that can hold a word are looked at, in order (see keyLines).
  const bool keyLinesOnly = LineBuffer::SearchesKeyLines(begin) && LineBuffer::SearchesKeyLines(finish);
  const auto next = [&](std::int32_t line) { return keyLinesOnly ? record.Buffer.NextKeyLine(line) : line; };
  std::int32_t n = next(from);
  for (; n <= to; n = next(n + 1)) {
    if (FirstWord(record, n) == begin) {
      beginFound = true;
      start = n;
      break;
    }
  }
  if (beginFound) {
    for (n = next(n + 1); n <= to; n = next(n + 1)) {
      const std::string_view word = FirstWord(record, n);
      if (word == begin) break;  // a second begin before the end: no block
      if (word == finish) {
        end = n;
        blockFound = true;
        break;
      }
    }
  }
  if (firstLine != nullptr) *firstLine = start;
  if (lastLine != nullptr) *lastLine = end;
  if (!beginFound) {
    // Nothing left at this level: the next walk starts again at its top.
    start = kUnset;
    end = kUnset;
  }
}

void BlockLock(EnterDataRecord& record) {
  if (record.BlockLocked) StopWithMessage("Subroutine Block_Lock; module ModuleEnterData. ERR01.");
  record.BlockLocked = true;
  // A uniform number in [0, 1) times 100000, truncated: 0..99999.
  record.BlockClientID = static_cast<std::int32_t>(static_cast<double>(platform::UniformRandom()) * 100000.0);
}

bool HeldBy(const EnterDataRecord& record, std::int32_t clientNumber) {
  return record.BlockLocked && clientNumber == record.BlockClientID;
}

[[noreturn]] void ClientMismatch(std::string_view message) {
  console::ListLine();
  console::ListLine("Client ID mismatch.");
  StopWithMessage(message);
}

}  // namespace
}  // namespace enter_data

using enter_data::Access;
using enter_data::EnterDataRecord;
using enter_data::kUnset;

Status LookForBlock(std::int32_t enterDataId, std::int32_t& clientNumber, std::string_view beginMark,
                    std::string_view endMark, bool& blockFound, std::int32_t* firstLine,
                    std::int32_t* lastLine) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  const bool newClient = !record->BlockLocked;
  if (newClient) {
    enter_data::BlockLock(*record);
  } else if (clientNumber != record->BlockClientID) {
    return STATUS_BLOCK_TAKEN;
  }
  // A walk resumes at the end-mark line of the previous block.
  const std::int32_t from = record->BlockEnd >= 1 ? record->BlockEnd : 1;
  enter_data::SearchBlock(*record, from, record->BufferLines(), beginMark, endMark, record->BlockStart,
                          record->BlockEnd, blockFound, firstLine, lastLine);
  if (newClient) clientNumber = record->BlockClientID;
  return STATUS_OK;
}

Status LookForBlockInBlock(std::int32_t enterDataId, std::int32_t& clientNumber, std::string_view beginMark,
                           std::string_view endMark, bool& blockFound, std::int32_t* firstLine,
                           std::int32_t* lastLine) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  if (!enter_data::HeldBy(*record, clientNumber)) return STATUS_UNFINISHED;
  const std::int32_t from = std::max(record->BlockStart, record->InnerBlockEnd) + 1;
  enter_data::SearchBlock(*record, from, record->BlockEnd - 1, beginMark, endMark, record->InnerBlockStart,
                          record->InnerBlockEnd, blockFound, firstLine, lastLine);
  return STATUS_OK;
}

Status LookForBlockInBlockInBlock(std::int32_t enterDataId, std::int32_t& clientNumber,
                                  std::string_view beginMark, std::string_view endMark, bool& blockFound,
                                  std::int32_t* firstLine, std::int32_t* lastLine) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  if (!enter_data::HeldBy(*record, clientNumber)) return STATUS_UNFINISHED;
  const std::int32_t from = std::max(record->InnerBlockStart, record->InnermostBlockEnd) + 1;
  enter_data::SearchBlock(*record, from, record->InnerBlockEnd - 1, beginMark, endMark,
                          record->InnermostBlockStart, record->InnermostBlockEnd, blockFound, firstLine,
                          lastLine);
  return STATUS_OK;
}

Status Block_Unlock(std::int32_t enterDataId, std::int32_t clientNumber) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  if (!record->BlockLocked) return STATUS_BLOCK_NOT_HELD;
  if (clientNumber != record->BlockClientID)
    enter_data::ClientMismatch("Subroutine Block_Unlock; module ModuleEnterData. ERR01.");
  // The block fields stay: a later walker that does not restart resumes where this one stopped.
  record->BlockClientID = kUnset;
  record->BlockLocked = false;
  return STATUS_OK;
}

Status RestartBufferSearch(std::int32_t enterDataId) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr || state != STATUS_IDLE) return state;
  record->BlockStart = kUnset;
  record->BlockEnd = kUnset;
  record->InnerBlockStart = kUnset;
  record->InnerBlockEnd = kUnset;
  record->InnermostBlockStart = kUnset;
  record->InnermostBlockEnd = kUnset;
  return STATUS_OK;
}

Status RestartBlockSearch(std::int32_t enterDataId, std::optional<std::int32_t> clientNumber) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  if (clientNumber) {
    if (!record->BlockLocked) return STATUS_BLOCK_NOT_HELD;
    if (*clientNumber != record->BlockClientID) return STATUS_CLIENT_MISMATCH;
  } else if (state != STATUS_IDLE) {
    return state;
  }
  record->InnerBlockStart = kUnset;
  record->InnerBlockEnd = kUnset;
  record->InnermostBlockStart = kUnset;
  record->InnermostBlockEnd = kUnset;
  return STATUS_OK;
}

Status GetBlockSize(std::int32_t enterDataId, std::int32_t clientNumber, std::int32_t& startLine,
                    std::int32_t& endLine, std::optional<std::int32_t> searchType) {
  Status state = STATUS_OK;
  EnterDataRecord* record = Access(enterDataId, state);
  if (record == nullptr) return state;
  if (!record->BlockLocked) return STATUS_BLOCK_NOT_HELD;
  if (clientNumber != record->BlockClientID)
    enter_data::ClientMismatch("Subroutine GetBlockSize; module ModuleEnterData. ERR01.");
  switch (searchType.value_or(FromBlock)) {
    case FromBlock:
      startLine = record->BlockStart;
      endLine = record->BlockEnd;
      return STATUS_OK;
    case FromFile:
      startLine = 1;
      endLine = record->BufferLines();
      return STATUS_OK;
    case FromBlockInBlock:
      startLine = record->InnerBlockStart;
      endLine = record->InnerBlockEnd;
      return STATUS_OK;
    default:
      return STATUS_UNFINISHED;
  }
}

}  // namespace tavro
