/*
 * Reports the machine's memory, counts down to one deliberate allocation failure, and grows a
 * malloc block. Growth passes the countdown before it reaches realloc, so a simulated failure
 * leaves the block as a real one does.
 */
#include "platform/memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tavro::platform {
namespace {

// Calls of CheckAllocation left before the one that fails; 0 while the hook is off.
std::int64_t g_allocationsBeforeFailure = 0;

}  // namespace

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which the unsigned casts would turn into a huge size.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

void CheckAllocation() {
  if (g_allocationsBeforeFailure == 0) return;
  // Set to 3, the counter passes two calls (2, 1) and throws on reaching 0, which also switches
  // the hook off.
  if (--g_allocationsBeforeFailure == 0) throw std::bad_alloc();
}

void FailAllocationForTesting(std::int64_t n) { g_allocationsBeforeFailure = n > 0 ? n : 0; }

ByteBlock::~ByteBlock() { std::free(m_data); }

ByteBlock::ByteBlock(ByteBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
  if (this != &other) {
    std::free(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

void ByteBlock::Resize(std::size_t size) {
  if (size > m_capacity) {
    CheckAllocation();
    // Doubling keeps appends cheap; a large block grows by remapping its pages, not by copying them.
    const std::size_t capacity = std::max(size, m_capacity * 2);
    void* grown = std::realloc(m_data, capacity);
    // A failed realloc leaves the old block allocated, so m_data must stay untouched until this
    // test passes.
    if (grown == nullptr) throw std::bad_alloc();
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
  }
  m_size = size;
}

char* ByteBlock::Release() {
  if (m_data == nullptr) return nullptr;
  const std::size_t size = m_size;
  // Runs before the fields are cleared: if it throws, the block still owns its bytes.
  Resize(size + 1);
  m_size = 0;
  m_capacity = 0;
  return std::exchange(m_data, nullptr);
}

// `bytes` must not point into this block, because growing may move it.
void ByteBlock::Append(std::string_view bytes) {
  const std::size_t start = m_size;
  Resize(m_size + bytes.size());
  if (!bytes.empty()) std::memcpy(m_data + start, bytes.data(), bytes.size());
}

}  // namespace tavro::platform
