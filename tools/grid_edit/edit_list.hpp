// The edit list of TavroGridEdit --edits: one cell a line, "i j depth".
//
// i (the row) and j (the column) are whole numbers in the file's own numbering (ILB_IUB, JLB_JUB); the depth
// is a number, -99 to make the cell land or a depth above -55 to make it water of that depth. Values are
// separated by blanks or tabs; "#" starts a comment that runs to the end of the line; empty lines and
// comment lines are skipped. A line in any other form, a depth that is neither, a cell outside the work
// window or a cell named twice stops the run with a console line that gives the file and the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "global_data/grid_bounds.hpp"
#include "tools/grid_edit/edit_steps.hpp"

namespace tavro::grid_edit {

// Reads the edits of `text` (the content of `fileName`, which the messages name) for a grid of `window`.
std::vector<Edit> ReadEditList(std::string_view text, std::string_view fileName, const GridBounds& window);

// Reads the file, then its edits as above; a file that cannot be read stops.
std::vector<Edit> ReadEditFile(const std::string& fileName, const GridBounds& window);

}  // namespace tavro::grid_edit
