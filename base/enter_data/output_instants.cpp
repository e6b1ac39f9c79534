// Output instants: a keyword that lists offsets in seconds from the begin time followed by the interval that
// repeats after the last offset, turned into the instants at which a client writes output.
#include <cmath>
#include <new>
#include <vector>

#include "enter_data/enter_data.hpp"
#include "enter_data/internal/enter_data_internal.hpp"
#include "global_data/global_data.hpp"

namespace tavro {
namespace enter_data {
namespace {

// Most offsets (plus the interval) one keyword line can give.
constexpr std::size_t kMaxOutputValues = 240;

// The instant count is a 32-bit integer: a list that would be longer cannot be handed out.
constexpr double kMaxInstants = 2147483647.0;

// Failed allocations are fatal internal errors. (Giving the memory back cannot fail here, so the release
// errors of the instant list and of the values have no occasion to be raised.)
[[noreturn]] void Fatal(std::string_view message) {
  RecordError(MAGNITUDE_FATAL, TYPE_INTERNAL, message);
  StopWithMessage(message);  // a fatal record stops already; this only tells the compiler
}

}  // namespace

void OutPutTimeInternal(std::int32_t enterDataId, const DateTime& beginTime, const DateTime& endTime,
                        std::string_view keyword, std::int32_t searchType, std::vector<DateTime>& outputTimes,
                        bool& outputsOn, std::int32_t& outputCount) {
  std::vector<float> values;
  try {
    values.resize(kMaxOutputValues);
  } catch (const std::bad_alloc&) {
    Fatal("OutPutTimeInternal - EnterData - ERR01");
  }
  GetDataOptions options;
  options.searchType = searchType;
  options.keyword = keyword;
  std::int32_t flag = 0;
  const Status status = GetData(std::span<float>(values), enterDataId, flag, options);
  if (status != STATUS_OK && status != STATUS_VALUE_UNREADABLE)
    Fatal("OutPutTimeInternal - EnterData - ERR02");

  // With no usable value there is no list: the count is 0.
  outputsOn = false;
  outputCount = 0;
  outputTimes.clear();
  auto k = static_cast<std::size_t>(flag);
  if (k == 0) return;
  if (k == 1) {
    // A single interval: the first output at the begin time, then one every interval.
    if (!(values[0] > 0.0f)) return;
    values[1] = values[0];
    values[0] = 0.0f;
    k = 2;
  }
  outputsOn = true;

  const float interval = values[k - 1];
  const DateTime first = beginTime + values[k - 2];
  const double span = endTime - first;
  if (span < 0.0) Fatal("OutPutTimeInternal - EnterData - ERR03");
  // A non-positive interval never reaches the end: only the offsets and one step after them are listed.
  const double repeats = interval > 0.0f ? std::trunc(span / static_cast<double>(interval)) : 0.0;
  const double count = static_cast<double>(k) + repeats + 1.0;
  // An interval so small that the list could not be held (1e-30 s over hours) stops here, as a failed
  // allocation of the list, instead of filling the memory step by step.
  if (!(count <= kMaxInstants)) Fatal("OutPutTimeInternal - EnterData - ERR04");
  const auto last = static_cast<std::size_t>(count);

  std::vector<DateTime> instants;
  try {
    instants.reserve(last);
    for (std::size_t j = 0; j + 1 < k; ++j) instants.push_back(beginTime + values[j]);
    for (std::size_t i = k; i <= last; ++i) {
      // A step that passes the end by more than a day (or is no number) ends the list at once: added to a
      // date-time it could carry the calendar beyond the years it can count. The margin leaves every step
      // near the remaining time to the exact date-time comparison below.
      const double remaining = endTime - instants.back();
      if (!(static_cast<double>(interval) <= remaining + 1.0e-6 * std::fabs(remaining) + 86400.0)) {
        instants.push_back(endTime);
        break;
      }
      const DateTime next = instants.back() + interval;
      if (next >= endTime) {
        instants.push_back(endTime);
        break;
      }
      if (next == instants.back()) break;  // the step is too small to move the instant any more
      instants.push_back(next);
    }
  } catch (const std::bad_alloc&) {
    Fatal("OutPutTimeInternal - EnterData - ERR04");
  }
  try {
    outputTimes.assign(instants.begin(), instants.end());
  } catch (const std::bad_alloc&) {
    Fatal("OutPutTimeInternal - EnterData - ERR05");
  }
  outputCount = static_cast<std::int32_t>(instants.size());
}

}  // namespace enter_data

Status ReadOutputInstants(std::int32_t enterDataId, const DateTime& beginTime, const DateTime& endTime,
                          std::string_view keyword, std::int32_t searchType,
                          std::vector<DateTime>& outputTimes, bool& outputsOn, std::int32_t& outputCount) {
  Status state = STATUS_OK;
  if (enter_data::Access(enterDataId, state) == nullptr) return state;
  // Unset times (the -9.9e15 fill) lie before the all-zero date-time.
  const DateTime zero{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  if (beginTime < zero || endTime < zero || beginTime > endTime) return STATUS_UNFINISHED;
  enter_data::OutPutTimeInternal(enterDataId, beginTime, endTime, keyword, searchType, outputTimes, outputsOn,
                                 outputCount);
  return STATUS_OK;
}

}  // namespace tavro
