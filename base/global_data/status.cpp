/*
 * Maps a status code to the spelling of its constant through one switch; the views point at string
 * literals, so they stay valid for the whole run.
 */
#include "global_data/status.hpp"

namespace tavro {

std::string_view ToString(Status status) {
  // There is no default label, so a compiler that checks enum switches can warn when a new
  // enumerator has no case.
  switch (status) {
    case STATUS_OK:
      return "STATUS_OK";
    case STATUS_NOT_CONSTRUCTED:
      return "STATUS_NOT_CONSTRUCTED";
    case STATUS_VALUE_UNREADABLE:
      return "STATUS_VALUE_UNREADABLE";
    case STATUS_KEYWORD_MISSING:
      return "STATUS_KEYWORD_MISSING";
    case STATUS_READ_LOCKED:
      return "STATUS_READ_LOCKED";
    case STATUS_IDLE:
      return "STATUS_IDLE";
    case STATUS_BLOCK_TAKEN:
      return "STATUS_BLOCK_TAKEN";
    case STATUS_BLOCK_NOT_HELD:
      return "STATUS_BLOCK_NOT_HELD";
    case STATUS_CLIENT_MISMATCH:
      return "STATUS_CLIENT_MISMATCH";
    case STATUS_CLOSE_FAILED:
      return "STATUS_CLOSE_FAILED";
    case STATUS_UNFINISHED:
      return "STATUS_UNFINISHED";
  }
  // Reached by a number between the codes, such as 2 cast to Status, which the fixed underlying
  // type permits.
  return "STATUS_UNKNOWN";
}

}  // namespace tavro
