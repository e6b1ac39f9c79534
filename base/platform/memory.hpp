// What the machine offers in memory, so that a module can refuse a request it cannot hold before the kernel
// kills the process halfway through a run; and the one gate every large allocation of a run goes through, so
// that tests can make any of them fail as if memory had run out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::platform {

// Physical memory of the machine in bytes (0 when unknown).
std::uint64_t PhysicalMemoryBytes();

// Called just before each large allocation of a run (the arrays of a grid, a field or a map, the bytes of a
// loaded file, an output buffer): throws std::bad_alloc when the test hook below says that this one fails.
// Costs one counter test otherwise.
void CheckAllocation();

// Test hook: from now on the `n`-th call of CheckAllocation throws std::bad_alloc (1 the next one); 0 turns
// the hook off. Only that one call fails; the ones after it succeed again.
void FailAllocationForTesting(std::int64_t n);

// Bytes in one block from malloc that grows without its new bytes being written: a large text made in memory
// is written once, by the threads that format it, rather than cleared first on one thread (the kernel hands
// out a fresh page when it is first touched, and on a large block that costs more than the writing).
class ByteBlock {
 public:
  ByteBlock() = default;
  ~ByteBlock();
  ByteBlock(ByteBlock&& other) noexcept;
  ByteBlock& operator=(ByteBlock&& other) noexcept;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;

  char* data() { return m_data; }
  const char* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  std::string_view view() const { return {m_data, m_size}; }

  // Makes the block `size` bytes long; the bytes beyond the old size are unwritten until the caller writes
  // them. Goes through CheckAllocation; throws std::bad_alloc when memory runs out (the block is then as it
  // was).
  void Resize(std::size_t size);
  void Append(std::string_view bytes);
  // Hands the bytes over (a block from malloc, one byte longer than size(), for std::free) and leaves the
  // block empty; nullptr when it is empty. Throws std::bad_alloc when the extra byte cannot be had.
  char* Release();

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace tavro::platform
