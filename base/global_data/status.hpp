// Status codes: what every public operation of every module reports.
//
// IDLE and READ_LOCKED are states of a live instance rather than errors: they are what the instance-state
// check returns, and operations that need a live instance accept either one (or only one, where a module says
// so).
#pragma once

#include <cstdint>
#include <string_view>

namespace tavro {

enum Status : std::int32_t {
  STATUS_OK = 0,                // the operation succeeded
  STATUS_NOT_CONSTRUCTED = 1,   // the ID is 0 or negative: nothing was constructed under it
  STATUS_VALUE_UNREADABLE = 4,  // keyword found but its value cannot be read, or a vector got another count
  STATUS_KEYWORD_MISSING = 6,   // a keyword is missing and nothing could stand in for it
  STATUS_READ_LOCKED = 7,       // the instance is live and has at least one array handed out
  STATUS_IDLE = 9,              // the instance is live and has no array handed out
  STATUS_BLOCK_TAKEN = 10,      // keyword reader: another client holds the block state
  STATUS_BLOCK_NOT_HELD = 11,   // keyword reader: nobody holds the block state
  STATUS_CLIENT_MISMATCH = 13,  // keyword reader: the client number is not the holder's
  STATUS_CLOSE_FAILED = 14,     // file units: closing failed, or the unit was not open
  STATUS_UNFINISHED = -99       // not completed: kill with users left, constructor on a live ID, ...
};

// The constant's name ("STATUS_OK", ...); "STATUS_UNKNOWN" for a value that is no status code.
std::string_view ToString(Status status);

// True for the two states of a live instance.
constexpr bool IsLive(Status state) { return state == STATUS_IDLE || state == STATUS_READ_LOCKED; }

}  // namespace tavro
