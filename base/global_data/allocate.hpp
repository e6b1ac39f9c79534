// Allocating the large arrays of a run so that running out of memory is a stop like any other: a console line
// that says what could not be had and how much, then the stop message of the step.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "global_data/arrays.hpp"
#include "global_data/global_data.hpp"

namespace tavro {

// Prints " Not enough memory for <what>: <bytes> bytes" and stops with `stopMessage`.
[[noreturn]] void StopOutOfMemory(std::string_view what, std::uint64_t bytes, std::string_view stopMessage);

// Runs `allocate`; running out of memory in it (std::bad_alloc, or std::length_error for a request beyond
// what the library can address) stops through StopOutOfMemory with `bytes`.
template <class Allocate>
void AllocateOrStop(Allocate&& allocate, std::string_view what, std::uint64_t bytes,
                    std::string_view stopMessage) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    StopOutOfMemory(what, bytes, stopMessage);
  } catch (const std::length_error&) {
    StopOutOfMemory(what, bytes, stopMessage);
  }
}

// Array allocations (see Array1D/2D/3D::Allocate) that stop with `stopMessage` when memory runs out.
template <class T>
void AllocateOrStop(Array1D<T>& array, std::int32_t lb, std::int32_t ub, T fill, std::string_view what,
                    std::string_view stopMessage) {
  AllocateOrStop([&] { array.Allocate(lb, ub, fill); }, what, Array1D<T>::Bytes(lb, ub), stopMessage);
}
template <class T>
void AllocateOrStop(Array2D<T>& array, const GridBounds& bounds, T fill, std::string_view what,
                    std::string_view stopMessage) {
  AllocateOrStop([&] { array.Allocate(bounds, fill); }, what, Array2D<T>::Bytes(bounds), stopMessage);
}
template <class T>
void AllocateOrStop(Array3D<T>& array, const GridBounds& bounds, std::int32_t klb, std::int32_t kub, T fill,
                    std::string_view what, std::string_view stopMessage) {
  AllocateOrStop([&] { array.Allocate(bounds, klb, kub, fill); }, what, Array3D<T>::Bytes(bounds, klb, kub),
                 stopMessage);
}

}  // namespace tavro
