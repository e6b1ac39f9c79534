/*
 * Runs the slope filter in its optional modes and turns each outcome into console lines, a warning
 * or a stop. A filter fills the output array and a result struct; the code here reads the struct's
 * problem or convergence state, then stops or returns a pass count. The linear program is chosen
 * first, whatever the scope, then the limiter, and otherwise the whole-grid filter. Clipping is a
 * separate step that the caller invokes: on a copy before filtering, in place on the filtered
 * field afterwards.
 */
#include "filter/slope_run.hpp"

#include <algorithm>
#include <string>

#include "filter/pass_progress.hpp"
#include "filter/progress.hpp"
#include "filter/slope_filter.hpp"
#include "filter/slope_lp.hpp"
#include "filter/slope_modes.hpp"
#include "global_data/allocate.hpp"
#include "global_data/global_data.hpp"
#include "platform/console.hpp"
#include "platform/text_util.hpp"

namespace tavro::filter {
namespace {

// Needs at least one bound to be set: the last branch dereferences clipMax without a test, because
// it is reached only when clipMin is absent.
std::string Range(const SlopeModes& modes) {
  std::string range;
  if (modes.clipMin && modes.clipMax) {
    range.push_back('[');
    range += text::ShortestText(*modes.clipMin, 'e');
    range += ", ";
    range += text::ShortestText(*modes.clipMax, 'e');
    range.push_back(']');
  } else if (modes.clipMin) {
    range = "at least ";
    range += text::ShortestText(*modes.clipMin, 'e');
  } else {
    range = "at most ";
    range += text::ShortestText(*modes.clipMax, 'e');
  }
  return range;
}

// The count stays 64-bit and is printed in full through std::to_string, unlike the pair counts
// that pass through ListCount.
void PrintClipLine(std::int64_t cells, const SlopeModes& modes, const char* when) {
  console::ListLine("Water depths clipped to ", Range(modes), " ", when, ": ", std::to_string(cells),
                    cells == 1 ? " cell" : " cells");
  console::Flush();
}

// Saturates instead of wrapping: 3000000000 pairs are listed as 2147483647, where a bare cast
// would give a negative number. Only the upper end is limited, which is enough for counts of 0 or
// more.
std::int32_t ListCount(std::int64_t count) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

// The console line before a stop of the whole-grid filter: the pair (or cell), its depths and what is wrong.
void Explain(const WholeGridResult& r) {
  // Built before the switch for every problem, though a cell without an area uses only the first
  // cell of r.at and no depths.
  const std::string pair = "water cells " + text::CellText(r.at.i, r.at.j) + " and " +
                           text::CellText(r.at.i2, r.at.j2) + " have the depths " +
                           text::ShortestText(r.depthA, 'e') + " and " + text::ShortestText(r.depthB, 'e');
  switch (r.problem) {
    case WholeGridResult::Problem::Unmeasurable:
      console::ListLine(
          "The ", pair,
          ", which sum to 0 or less: their rx0 is not defined; raise them with DEPTH_CLIP_MIN or "
          "leave them out with H_MIN");
      break;
    case WholeGridResult::Problem::ShoalNotPositive:
      console::ListLine(
          "The ", pair,
          ": SLOPE_METHOD SHOAL cannot bring a pair with a depth at or below 0 to a limit below 1; "
          "raise it with DEPTH_CLIP_MIN, leave it out with H_MIN or use DEEPEN");
      break;
    case WholeGridResult::Problem::NoArea:
      console::ListLine("The water cell ", text::CellText(r.at.i, r.at.j),
                        " has no area (a corner of the cell is missing): SLOPE_VOLUME AREA cannot weigh its "
                        "depth; use SLOPE_VOLUME CELLS or leave it out with H_MIN or H_MAX");
      break;
    case WholeGridResult::Problem::None:
      break;
  }
}

// The linear program's run: its console line, or the line before a stop and the stop.
std::int32_t RunLinearProgram(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                              const GridBounds& workSize, const FilterOptions& options,
                              const PairLimits& limits, const Array2D<float>* area,
                              Array2D<float>& newBathymetry) {
  // Declared outside the lambda, which assigns it by reference, so that the outcome is still there
  // once AllocateOrStop returns.
  LpResult result;
  AllocateOrStop(
      [&] {
        result = LpSlopeFilter(bathymetry, waterPoints, workSize, limits, options.Modes.lp, area,
                               options.HMin, options.HMax, newBathymetry);
      },
      "the linear program", Array2D<double>::Bytes(newBathymetry.bounds()),
      "SlopeSmoothingFilter - TavroBatimFilter - ERR02");
  // Names the component by its number, size and first cell, so that a user can find it on the
  // grid. The text is used only by the failing cases below.
  const std::string component = "water component " + std::to_string(result.component) + " (" +
                                std::to_string(result.componentCells) + " cells, first at " +
                                text::CellText(result.firstI, result.firstJ) + ")";
  // The failing cases have no break: they rely on StopWithMessage not returning. If it did,
  // control would run on into the next case and print a second, wrong explanation.
  switch (result.problem) {
    case LpResult::Problem::Infeasible:
      console::ListLine("The linear program of ", component, " has no solution: ", result.why,
                        "; widen LP_MAX_CHANGE or leave out LP_SIGN");
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR07");
    case LpResult::Problem::SolverFailed:
      console::ListLine("The linear program of ", component, " was not solved: ", result.why);
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR08");
    case LpResult::Problem::NoArea:
      console::ListLine(
          "The ", component,
          " has a cell without an area (a corner of the cell is missing): SLOPE_VOLUME AREA cannot "
          "weigh its depth; use SLOPE_VOLUME CELLS or leave it out with H_MIN or H_MAX");
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR05");
    case LpResult::Problem::None:
      break;
  }
  // The objective and the largest change are narrowed to float for printing only; the result keeps
  // its own values.
  std::string line = "Linear program: " + std::to_string(result.components) +
                     (result.components == 1 ? " water component, " : " water components, ") +
                     std::to_string(result.solvedComponents) + " solved on " +
                     std::to_string(result.programCells) + " cells, objective " +
                     text::ShortestText(static_cast<float>(result.objective), 'e') + ", " +
                     std::to_string(result.cellsChanged) + " cells changed";
  // With no cell changed there is no largest change to locate, so the line ends at the count.
  if (result.cellsChanged > 0) {
    line += ", largest change " + text::ShortestText(static_cast<float>(result.largestChange), 'e') + " at " +
            text::CellText(result.largestAtI, result.largestAtJ);
  }
  console::ListLine(line);
  console::Flush();
  // The linear program has no smoothing passes to count, so the whole solve is reported as one
  // pass.
  return 1;
}

}  // namespace

// True only when all four settings are at these values; one difference, such as a non-empty table,
// makes it false. The clip bounds are not looked at, so clipping alone leaves the filter plain.
bool IsPlainSlopeFilter(const SlopeModes& modes) {
  return modes.scope == SlopeScope::Limiter && modes.method == SlopeMethod::Pairwise &&
         modes.volume == SlopeVolume::Cells && modes.table.empty();
}

// The returned reference is `clipped` itself, so the caller's array must outlive its use. At least
// one clip bound must be set, since the console line describes the range.
const Array2D<float>& ClipBeforeFiltering(const Array2D<float>& bathymetry,
                                          const Array2D<std::int32_t>& waterPoints,
                                          const GridBounds& workSize, const SlopeModes& modes,
                                          Array2D<float>& clipped) {
  // The copy is the step that needs memory, so it alone runs inside AllocateOrStop. Clipping then
  // changes the copy and leaves `bathymetry` as it was.
  AllocateOrStop([&] { clipped = bathymetry; }, "the clipped bathymetry",
                 Array2D<float>::Bytes(bathymetry.bounds()), "ClipDepths - TavroBatimFilter - ERR01");
  // The clipping happens while the argument is evaluated: ClipWaterDepths changes the array and
  // its count goes straight into the line.
  PrintClipLine(ClipWaterDepths(clipped, waterPoints, workSize, modes.clipMin, modes.clipMax), modes,
                "before filtering");
  return clipped;
}

void ClipAfterFiltering(Array2D<float>& newBathymetry, const Array2D<std::int32_t>& waterPoints,
                        const GridBounds& workSize, const SlopeModes& modes) {
  PrintClipLine(ClipWaterDepths(newBathymetry, waterPoints, workSize, modes.clipMin, modes.clipMax), modes,
                "after filtering");
}

std::int32_t RunSlopeModes(const Array2D<float>& bathymetry, const Array2D<std::int32_t>& waterPoints,
                           const GridBounds& workSize, const FilterOptions& options,
                           const Array2D<float>* cellArea, Array2D<float>& newBathymetry) {
  const SlopeModes& modes = options.Modes;
  // A non-empty table replaces SlopeParameter altogether; the two are never combined. limitName
  // follows the same test, so that a stop names the setting that was in force.
  const PairLimits limits =
      modes.table.empty() ? PairLimits(options.SlopeParameter) : PairLimits(modes.table);
  const std::int32_t maxPasses = SlopePassLimit(workSize);
  // One object serves the whole run: the pass callbacks capture it by reference, so it sees every
  // pass in order. The linear program does not use it.
  PassProgress progress;
  const char* limitName = modes.table.empty() ? "SLOPE_PARAMETER" : "the slope table's limits";
  // Tested before the scope, so this method returns here even when the scope is Limiter.
  if (modes.method == SlopeMethod::Lp) {
    return RunLinearProgram(bathymetry, waterPoints, workSize, options, limits,
                            modes.volume == SlopeVolume::Area ? cellArea : nullptr, newBathymetry);
  }

  // This branch receives the limits and the depth window but neither the method nor the area.
  if (modes.scope == SlopeScope::Limiter) {
    LimiterTableResult result;
    AllocateOrStop(
        [&] {
          result = LimiterWithTable(bathymetry, waterPoints, workSize, limits, options.HMin, options.HMax,
                                    newBathymetry, maxPasses, [&](std::int32_t pass, std::int32_t steep) {
                                      PrintPassLine(steep);
                                      progress.Update(pass, steep);
                                    });
        },
        "the slope work array", Array2D<float>::Bytes(newBathymetry.bounds()),
        "SlopeSmoothingFilter - TavroBatimFilter - ERR02");
    // Convergence is checked before the restored cells, so a run that used up its passes stops
    // without the warning.
    if (!result.converged) {
      console::ListLine("The slope limiter did not bring every step below ", limitName, " in ", maxPasses,
                        " passes; larger limits settle sooner");
      StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR01");
    }
    if (result.restoredCells > 0) {
      Warn(std::to_string(result.restoredCells) +
           (result.restoredCells == 1 ? " water cell" : " water cells") +
           " fell outside the depth window (H_MIN <= depth <= H_MAX) after smoothing and kept the input "
           "depth");
    }
    return result.passes;
  }

  WholeGridResult result;
  // Null unless depths are weighted by area, so cellArea matters only with SLOPE_VOLUME AREA.
  const Array2D<float>* area = modes.volume == SlopeVolume::Area ? cellArea : nullptr;
  // The work copy: one 64-bit depth and one flag per cell of the work window.
  const std::uint64_t workBytes = static_cast<std::uint64_t>(Extent(workSize.ILB, workSize.IUB)) *
                                  Extent(workSize.JLB, workSize.JUB) * (sizeof(double) + 1);
  // workBytes is 9 bytes per cell, and its first factor is widened so that the product is formed
  // in 64 bits: a window of 40000 by 60000 cells gives 21600000000, far beyond 32 bits.
  AllocateOrStop(
      [&] {
        result = WholeGridSlopeFilter(
            bathymetry, waterPoints, workSize, limits, modes.method, area, options.HMin, options.HMax,
            newBathymetry, maxPasses, [&](std::int32_t pass, std::int64_t steep) {
              // Only the printed count is saturated; progress gets the full 64-bit number.
              console::ListLine("The number of water pairs above the limit is ", ListCount(steep));
              console::Flush();
              progress.Update(pass, steep);
            });
      },
      "the whole-grid work arrays", workBytes, "SlopeSmoothingFilter - TavroBatimFilter - ERR02");
  // Looked at before convergence, so a run ended by a bad pair or cell is explained by that cause
  // and not as a lack of passes.
  if (result.problem != WholeGridResult::Problem::None) {
    Explain(result);
    // None is ruled out by the enclosing test, so the last choice, ERR05, stands for NoArea, the
    // same code the linear program uses for a missing area.
    const char* code = result.problem == WholeGridResult::Problem::Unmeasurable       ? "ERR03"
                       : result.problem == WholeGridResult::Problem::ShoalNotPositive ? "ERR04"
                                                                                      : "ERR05";
    StopWithMessage(std::string("SlopeSmoothingFilter - TavroBatimFilter - ") + code);
  }
  if (!result.converged) {
    console::ListLine("The slope filter did not bring every pair of water cells within ", limitName, " in ",
                      maxPasses, " passes; larger limits settle sooner");
    StopWithMessage("SlopeSmoothingFilter - TavroBatimFilter - ERR01");
  }
  return result.passes;
}

}  // namespace tavro::filter
