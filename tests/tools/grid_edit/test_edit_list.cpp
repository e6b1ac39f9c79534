// The edit list of TavroGridEdit --edits: what it accepts, and every line it refuses, by its exact console
// line and stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/temp_dir.hpp"
#include "tools/grid_edit/edit_list.hpp"

namespace tavro::grid_edit {
namespace {

// Rows 1..3, columns 2..5: the window of the tests (JLB 2 shows that j is the file's own column number).
const GridBounds kWindow{.ILB = 1, .IUB = 3, .JLB = 2, .JUB = 5};

// The list mixes the accepted layouts: tabs and runs of blanks between values, explicit plus
// signs, an exponent, a CRLF ending, a trailing comment, and a last line without a newline. Each
// edit must come back in file order with its cell, its depth and the line it stood on.
TEST(EditList, ReadsCellsCommentsAndBlankLinesInAnyLayout) {
  const std::string text =
      "# hand fixes after the survey\n"
      "1 2 -99\n"
      "\n"
      "  3\t5   12.5   # the harbour\n"
      "+2 +3 +4e1\r\n"
      "   # indented comment\n"
      "2 4 -0.5";  // no end of line
  const std::vector<Edit> edits = ReadEditList(text, "fix.txt", kWindow);
  // An assertion, not an expectation: the loop below indexes four elements, so a shorter result
  // has to end the test here.
  ASSERT_EQ(edits.size(), 4u);
  const Edit expected[] = {{1, 2, -99.0f, 2}, {3, 5, 12.5f, 4}, {2, 3, 40.0f, 5}, {2, 4, -0.5f, 7}};
  for (std::size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(edits[n].i, expected[n].i);
    EXPECT_EQ(edits[n].j, expected[n].j);
    EXPECT_EQ(edits[n].depth, expected[n].depth);
    EXPECT_EQ(edits[n].line, expected[n].line);
  }
  // A list without edits is valid input and gives an empty result, not a stop.
  EXPECT_TRUE(ReadEditList("", "empty.txt", kWindow).empty());
  EXPECT_TRUE(ReadEditList("# nothing to do\n\n", "empty.txt", kWindow).empty());
}

TEST(EditList, EveryFaultStopsWithTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string line;  // the console line, without the leading blank
    const char* code;
  };
  // The code tells the kind of fault: ERR10 a line that does not parse, ERR15 a depth that is
  // neither land nor water, ERR20 a cell outside the window, ERR30 a cell given twice, even with
  // another depth. The bound of -55 is itself refused. 1e39 exceeds the largest float (about
  // 3.4e38) and counts as no number. Quoted text leaves out the trailing comment and is cut after
  // 60 characters: "1 2 3 " is 6, so 54 of the 70 z remain before the dots.
  const Case cases[] = {
      {"1 2 5\n3 4\n", "fix.txt, line 2: a line holds i j depth (three values), not '3 4'", "ERR10"},
      {"1 2 5 6 # four\n", "fix.txt, line 1: a line holds i j depth (three values), not '1 2 5 6'", "ERR10"},
      {"1.5 2 5\n", "fix.txt, line 1: the row i and the column j must be whole numbers, not '1.5 2 5'",
       "ERR10"},
      {"1 x 5\n", "fix.txt, line 1: the row i and the column j must be whole numbers, not '1 x 5'", "ERR10"},
      {"1 2 deep\n", "fix.txt, line 1: the depth must be a number, not 'deep'", "ERR10"},
      {"1 2 nan\n", "fix.txt, line 1: the depth must be a number, not 'nan'", "ERR10"},
      {"1 2 1e39\n", "fix.txt, line 1: the depth must be a number, not '1e39'", "ERR10"},
      {"1 2 5,5\n", "fix.txt, line 1: the depth must be a number, not '5,5'", "ERR10"},
      {"1 2 -60\n", "fix.txt, line 1: the depth -60 is neither -99 (land) nor a water depth (above -55)",
       "ERR15"},
      {"1 2 -55\n", "fix.txt, line 1: the depth -55 is neither -99 (land) nor a water depth (above -55)",
       "ERR15"},
      {"\n\n4 2 5\n",
       "fix.txt, line 3: the cell (4, 2) lies outside the window (rows i 1 to 3, columns j 2 to 5)", "ERR20"},
      {"1 1 5\n",
       "fix.txt, line 1: the cell (1, 1) lies outside the window (rows i 1 to 3, columns j 2 to 5)", "ERR20"},
      {"0 6 5\n",
       "fix.txt, line 1: the cell (0, 6) lies outside the window (rows i 1 to 3, columns j 2 to 5)", "ERR20"},
      {"1 2 5\n2 2 -99\n# again\n1 2 7\n",
       "fix.txt, line 4: the cell (1, 2) is edited again (first on line 1)", "ERR30"},
      // The first fault in the file is the one reported.
      {"9 9 5\n1 2 x\n",
       "fix.txt, line 1: the cell (9, 9) lies outside the window (rows i 1 to 3, columns j 2 to 5)", "ERR20"},
      {std::string("1 2 ") + std::string(100, '7') + "x\n",
       "fix.txt, line 1: the depth must be a number, not '" + std::string(60, '7') + "...'", "ERR10"},
      {"1 2 3 " + std::string(70, 'z') + "\n",
       "fix.txt, line 1: a line holds i j depth (three values), not '1 2 3 " + std::string(54, 'z') + "...'",
       "ERR10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The table holds only what differs between cases; the leading blank and the ReadEdits stop
    // line are the same for all and are added here.
    TAVRO_EXPECT_STOP(ReadEditList(c.text, "fix.txt", kWindow),
                      test::ExactRegex(" " + c.line + "\nReadEdits - TavroGridEdit - " + c.code + "\n"));
  }
}

TEST(EditList, AFileThatCannotBeReadStops) {
  test::TempDir dir;
  dir.Write("fix.txt", "2 3 -99\n");
  // The readable file comes first, to show that relative names resolve inside the temporary
  // directory; the stops below then come from the path given.
  EXPECT_EQ(ReadEditFile("fix.txt", kWindow).size(), 1u);
  TAVRO_EXPECT_STOP(ReadEditFile("missing.txt", kWindow),
                    test::ExactRegex(" Cannot read the edit list missing.txt: No such file or directory\n"
                                     "ReadEdits - TavroGridEdit - ERR05\n"));
  // On Linux a directory can be opened for reading and only the read fails, so this case differs
  // from the missing file, where the open itself fails.
  std::filesystem::create_directory(dir / "adir");
  TAVRO_EXPECT_STOP(
      ReadEditFile("adir", kWindow),
      test::ExactRegex(" Cannot read the edit list adir: Is a directory\nReadEdits - TavroGridEdit - "
                       "ERR05\n"));
}

}  // namespace
}  // namespace tavro::grid_edit
