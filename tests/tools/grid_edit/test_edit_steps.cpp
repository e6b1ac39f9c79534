// The steps of TavroGridEdit on small hand-drawn grids whose answers are drawn by hand too.
//
// A picture lists the rows from i = 1 (the first line) down, the columns from j = 1 left to right: "#" is
// land (-99), a digit d is water of depth d. Beyond the picture's edge lies the open boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/fresh_state.hpp"
#include "tools/grid_edit/edit_steps.hpp"

namespace tavro::grid_edit {
namespace {

using Picture = std::vector<std::string>;

EditGrid FromPicture(const Picture& rows) {
  const auto nRows = static_cast<std::int32_t>(rows.size());
  const auto nColumns = static_cast<std::int32_t>(rows.front().size());
  std::vector<float> depths(static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nColumns));
  for (std::int32_t i = 0; i < nRows; ++i)
    for (std::int32_t j = 0; j < nColumns; ++j) {
      const char c = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      depths[static_cast<std::size_t>(i + j * nRows)] = c == '#' ? kLand : static_cast<float>(c - '0');
    }
  return EditGrid({.ILB = 1, .IUB = nRows, .JLB = 1, .JUB = nColumns}, std::move(depths));
}

// The grid as a picture: a depth that is no digit shows as "?".
Picture ToPicture(const EditGrid& grid) {
  Picture rows(static_cast<std::size_t>(grid.rows()),
               std::string(static_cast<std::size_t>(grid.columns()), '?'));
  for (std::int32_t i = 1; i <= grid.rows(); ++i)
    for (std::int32_t j = 1; j <= grid.columns(); ++j) {
      const float d = grid.depth(grid.Index(i, j));
      char& c = rows[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
      if (d == kLand) c = '#';
      if (d >= 0.0f && d <= 9.0f && d == std::floor(d)) c = static_cast<char>('0' + static_cast<int>(d));
    }
  return rows;
}

std::string Lines(const Picture& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// Every cell changed carries the step's bit and no other; the others carry none.
void ExpectRecord(const EditGrid& grid, const Picture& before, Step step) {
  const EditGrid original = FromPicture(before);
  for (std::size_t k = 0; k < grid.cells(); ++k) {
    const bool changed = !SameValue(original.depth(k), grid.depth(k));
    EXPECT_EQ(grid.steps(k), changed ? (1u << static_cast<unsigned>(step)) : 0u) << "cell " << k;
  }
}

TEST(KeepConnected, KeepsTheBodyAskedForAndMakesTheRestLand) {
  struct Case {
    const char* name;
    Picture in;
    KeepTarget target;
    Picture out;
    std::int64_t bodiesRemoved;
    std::int64_t cellsKept;
  };
  using K = KeepTarget::Kind;
  const Case cases[] = {
      {"a lake off the sea",
       {"55555####", "55555##3#", "55555####"},
       {K::Largest, 0, 0},
       {"55555####", "55555####", "55555####"},
       1,
       15},
      {"a pool touching the edge, largest",
       {"555##", "555##", "####4"},
       {K::Largest, 0, 0},
       {"555##", "555##", "#####"},
       1,
       6},
      {"a pool touching the edge, edges",
       {"555##", "555##", "####4"},
       {K::Edges, 0, 0},
       {"555##", "555##", "####4"},
       0,
       7},
      {"a pool touching the edge, its cell",
       {"555##", "555##", "####4"},
       {K::Cell, 3, 5},
       {"#####", "#####", "####4"},
       1,
       1},
      {"a lake and a pool, edges",
       {"#######", "#2#####", "#######", "######6"},
       {K::Edges, 0, 0},
       {"#######", "#######", "#######", "######6"},
       1,
       1},
      {"a lake only, edges", {"###", "#7#", "###"}, {K::Edges, 0, 0}, {"###", "###", "###"}, 1, 0},
      // Two bodies of two cells: (1, 4) comes first in row order, (3, 1) first in memory (column) order.
      {"a tie goes to the first in row order",
       {"###55", "#####", "55###"},
       {K::Largest, 0, 0},
       {"###55", "#####", "#####"},
       1,
       2},
      // Corners do not connect.
      {"diagonal cells are two bodies", {"5#", "#5"}, {K::Largest, 0, 0}, {"5#", "##"}, 1, 1},
      {"no water", {"##", "##"}, {K::Largest, 0, 0}, {"##", "##"}, 0, 0},
      {"one body", {"12", "34"}, {K::Largest, 0, 0}, {"12", "34"}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditGrid grid = FromPicture(c.in);
    const KeepResult r = KeepConnected(grid, c.target);
    EXPECT_EQ(Lines(ToPicture(grid)), Lines(c.out));
    EXPECT_EQ(r.bodiesRemoved, c.bodiesRemoved);
    EXPECT_EQ(r.cellsKept, c.cellsKept);
    EXPECT_EQ(r.changes.toWater + r.changes.depths, 0);
    ExpectRecord(grid, c.in, Step::KeepConnected);
  }
}

TEST(KeepConnected, ACellOutsideTheWindowOrOnLandStops) {
  EditGrid grid = FromPicture({"55#", "55#"});
  TAVRO_EXPECT_STOP(
      KeepConnected(grid, {KeepTarget::Kind::Cell, 3, 1}),
      test::ExactRegex(" --keep-connected: the cell (3, 1) lies outside the window (rows i 1 to 2, "
                       "columns j 1 to 3)\nKeepConnected - TavroGridEdit - ERR10\n"));
  TAVRO_EXPECT_STOP(
      KeepConnected(grid, {KeepTarget::Kind::Cell, 2, 3}),
      test::ExactRegex(" --keep-connected: the cell (2, 3) is not water (its depth is -99 when the "
                       "step runs), so no water body would be kept\nKeepConnected - TavroGridEdit "
                       "- ERR20\n"));
  EXPECT_EQ(Lines(ToPicture(grid)), Lines({"55#", "55#"}));
}

// A water body as large as a long river, one cell wide and winding: the search keeps its own queue, so
// the call stack does not grow with the body.
TEST(KeepConnected, AWindingRiverOfAMillionCellsIsOneBody) {
  const std::int32_t rows = 1000;
  const std::int32_t columns = 2001;
  std::vector<float> depths(static_cast<std::size_t>(rows) * columns, kLand);
  // Every other column is water; the columns join at the top and at the bottom in turn.
  for (std::int32_t j = 0; j < columns; j += 2) {
    for (std::int32_t i = 0; i < rows; ++i) depths[static_cast<std::size_t>(i + j * rows)] = 5.0f;
    if (j + 2 < columns)
      depths[static_cast<std::size_t>((j / 2 % 2 == 0 ? rows - 1 : 0) + (j + 1) * rows)] = 5.0f;
  }
  EditGrid grid({.ILB = 1, .IUB = rows, .JLB = 1, .JUB = columns}, depths);
  const KeepResult r = KeepConnected(grid, {KeepTarget::Kind::Largest, 0, 0});
  EXPECT_EQ(r.bodiesRemoved, 0);
  EXPECT_EQ(r.cellsKept, 1001 * 1000 + 1000);
}

TEST(FillIslands, SmallIslandsOffTheEdgeTakeTheMeanDepthOfTheirRim) {
  struct Case {
    const char* name;
    Picture in;
    std::int64_t maxCells;
    Picture out;
    std::int64_t filled;
    std::int64_t kept;
  };
  const Case cases[] = {
      {"an island of 2, limit 2", {"6666", "6##6", "6666"}, 2, {"6666", "6666", "6666"}, 1, 0},
      {"an island of 2, limit 1", {"6666", "6##6", "6666"}, 1, {"6666", "6##6", "6666"}, 0, 1},
      // The rim of the plus: four tips of depth 6 and four corners of 2, each counted once: a mean of 4
      // (counting each face would give 40 / 12).
      {"an island of 5, limit 5",
       {"9999999", "9996999", "992#299", "96###69", "992#299", "9996999", "9999999"},
       5,
       {"9999999", "9996999", "9924299", "9644469", "9924299", "9996999", "9999999"},
       1,
       0},
      {"an island of 5, limit 4",
       {"9999999", "9996999", "992#299", "96###69", "992#299", "9996999", "9999999"},
       4,
       {"9999999", "9996999", "992#299", "96###69", "992#299", "9996999", "9999999"},
       0,
       1},
      {"land on the edge is no island", {"#333", "3333", "333#"}, 100, {"#333", "3333", "333#"}, 0, 0},
      // A ring of land around a lake: the lake is part of its rim, and the ring is filled whole.
      {"a ring around a lake",
       {"12221", "1###1", "1#9#1", "1###1", "12121"},
       8,
       {"12221", "12221", "12921", "12221", "12121"},
       1,
       0},
      {"two islands, one filled",
       {"4444444", "4#44##4", "4444##4", "4444444"},
       2,
       {"4444444", "4444##4", "4444##4", "4444444"},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditGrid grid = FromPicture(c.in);
    const FillResult r = FillIslands(grid, c.maxCells);
    EXPECT_EQ(Lines(ToPicture(grid)), Lines(c.out));
    EXPECT_EQ(r.islandsFilled, c.filled);
    EXPECT_EQ(r.islandsKept, c.kept);
    EXPECT_EQ(r.changes.toLand + r.changes.depths, 0);
    ExpectRecord(grid, c.in, Step::FillIslands);
  }
}

struct PruneCase {
  const char* name;
  Picture in;
  Picture out;
  std::int64_t rounds;
};

void RunPruneTable(const std::vector<PruneCase>& cases, PruneResult (*step)(EditGrid&), Step which) {
  for (const PruneCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditGrid grid = FromPicture(c.in);
    const PruneResult r = step(grid);
    EXPECT_EQ(Lines(ToPicture(grid)), Lines(c.out));
    EXPECT_EQ(r.rounds, c.rounds);
    ExpectRecord(grid, c.in, which);
  }
}

TEST(RemoveDeadEnds, SpikesAndInletsGoRoundByRound) {
  RunPruneTable(
      {
          {"a dead-end chain of three",
           {"########", "5555333#", "5555####"},
           {"########", "5555####", "5555####"},
           3},
          {"a lone cell and a lone pair", {"######", "#5#55#", "######"}, {"######", "######", "######"}, 1},
          // The open boundary beyond the edge counts as water: a channel that reaches it is open.
          {"a channel out to the edge", {"55####", "553333", "55####"}, {"55####", "553333", "55####"}, 0},
          {"a one-cell inlet with a bend",
           {"######", "55#3##", "55333#", "55####"},
           {"######", "55####", "55####", "55####"},
           3},
          // An inlet from the open boundary that leads nowhere goes from its inner end outwards.
          {"an inlet from the edge", {"#####", "##355", "#####"}, {"#####", "#####", "#####"}, 3},
          {"a loop is no dead end",
           {"#####", "#333#", "#3#3#", "#333#", "#####"},
           {"#####", "#333#", "#3#3#", "#333#", "#####"},
           0},
      },
      &RemoveDeadEnds, Step::RemoveDeadEnds);
}

TEST(CloseChannels, OneCellPassagesCloseBothWays) {
  RunPruneTable(
      {
          {"a channel along j",
           {"555###555", "555333555", "555###555"},
           {"555###555", "555###555", "555###555"},
           1},
          {"a channel along i",
           {"555", "555", "#3#", "#3#", "555", "555"},
           {"555", "555", "###", "###", "555", "555"},
           1},
          {"a passage two cells wide stays",
           {"55##55", "555555", "555555", "55##55"},
           {"55##55", "555555", "555555", "55##55"},
           0},
          // Cells with neighbours at right angles are no passage: a staircase stays (and so do its ends).
          {"a staircase",
           {"5####", "55###", "#55##", "##55#", "###55"},
           {"5####", "55###", "#55##", "##55#", "###55"},
           0},
          {"a channel out to the edge", {"5#####", "533333", "5#####"}, {"5#####", "5#####", "5#####"}, 1},
      },
      &CloseChannels, Step::CloseChannels);
}

TEST(CloseChannels, AStubLeftByARoundIsJudgedAgain) {
  // (3, 3) has three water sides, the passage (3, 4)-(3, 5) among them; once the passage is closed it keeps
  // (2, 3) and (4, 3) only, opposite each other, and closes in the second round. The dead end (3, 6) is no
  // passage and stays.
  RunPruneTable({{"a side street",
                  {"5555555", "555####", "##5333#", "555####", "5555555"},
                  {"5555555", "555####", "#####3#", "555####", "5555555"},
                  2}},
                &CloseChannels, Step::CloseChannels);
}

TEST(ClipDepths, OnlyWaterDepthsOutsideTheRangeMove) {
  EditGrid grid = FromPicture({"1#5", "9#3"});
  const Changes below = ClipBelow(grid, 3.0f);
  EXPECT_EQ(Lines(ToPicture(grid)), Lines({"3#5", "9#3"}));
  EXPECT_EQ(below.depths, 1);
  const Changes above = ClipAbove(grid, 4.0f);
  EXPECT_EQ(Lines(ToPicture(grid)), Lines({"3#4", "4#3"}));
  EXPECT_EQ(above.depths, 2);
  EXPECT_EQ(grid.steps(grid.Index(1, 1)), 1u << static_cast<unsigned>(Step::MinDepth));
  EXPECT_EQ(grid.steps(grid.Index(2, 1)), 1u << static_cast<unsigned>(Step::MaxDepth));
  EXPECT_EQ(grid.steps(grid.Index(2, 3)), 0u);
}

TEST(ApplyEdits, LandWaterAndDepthsWithWhatWasAlreadySo) {
  EditGrid grid = FromPicture({"1#5", "9#3"});
  std::int64_t unchanged = 0;
  const Changes c = ApplyEdits(
      grid, {{1, 1, kLand, 1}, {1, 2, 7.0f, 2}, {2, 1, 4.0f, 3}, {2, 2, kLand, 4}, {2, 3, 3.0f, 5}},
      unchanged);
  EXPECT_EQ(Lines(ToPicture(grid)), Lines({"#75", "4#3"}));
  EXPECT_EQ(c.toLand, 1);
  EXPECT_EQ(c.toWater, 1);
  EXPECT_EQ(c.depths, 1);
  EXPECT_EQ(unchanged, 2);
}

TEST(ApplyMask, LandThereIsLandHereAndNewWaterTakesItsDepth) {
  EditGrid grid = FromPicture({"1#5#", "9#3#"});
  const EditGrid mask = FromPicture({"#2##", "8#74"});
  const Changes c = ApplyMask(grid, mask.depths());
  // (2, 1) and (2, 3) are water in both and keep their own depths.
  EXPECT_EQ(Lines(ToPicture(grid)), Lines({"#2##", "9#34"}));
  EXPECT_EQ(c.toLand, 2);
  EXPECT_EQ(c.toWater, 2);
  EXPECT_EQ(c.depths, 0);
  ExpectRecord(grid, {"1#5#", "9#3#"}, Step::MaskFrom);
}

// Depths the grid data file cannot hold in 7 significant digits are rounded, and recorded as such only where
// no step changed them; values it holds stay.
TEST(RoundAsWritten, DepthsBeyondSevenDigitsAreRoundedOnce) {
  for (const std::int32_t threads : {1, 15}) {
    SCOPED_TRACE(threads);
    test::ThreadCount count(threads);
    EditGrid grid({.ILB = 1, .IUB = 2, .JLB = 1, .JUB = 3},
                  {1234.5678f, 0.1f, -99.0f, 3.14159265f, 5.0f, 3e7f});
    Changes changes;
    grid.SetWaterDepth(3, 3.14159265f, Step::Edits, changes);  // the edit set the value it had
    grid.SetWaterDepth(4, 2.71828182f, Step::Edits, changes);
    EXPECT_EQ(RoundAsWritten(grid), 2);
    EXPECT_EQ(grid.depth(0), 1234.568f);
    EXPECT_EQ(grid.depth(1), 0.1f);
    EXPECT_EQ(grid.depth(2), -99.0f);
    EXPECT_EQ(grid.depth(3), 3.141593f);
    EXPECT_EQ(grid.depth(4), 2.718282f);
    EXPECT_EQ(grid.depth(5), 3e7f);
    EXPECT_EQ(grid.steps(0), 1u << static_cast<unsigned>(Step::Rounding));
    EXPECT_EQ(grid.steps(1), 0u);
    EXPECT_EQ(grid.steps(4),
              (1u << static_cast<unsigned>(Step::Edits)) | (1u << static_cast<unsigned>(Step::Rounding)));
    EXPECT_EQ(RoundAsWritten(grid), 0);
  }
}

}  // namespace
}  // namespace tavro::grid_edit
