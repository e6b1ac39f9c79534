// The generated manual page: the declaration's parts in man(7) markup around the hand-written part, and the
// hand-written parts that cannot make a page.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/manual.hpp"

namespace tavro::app {
namespace {

const Program& Sample() {
  static const Program program{
      .name = "TavroSample",
      .purpose = "a program of the tests",
      .about = "Not on the page.",
      .positionals = {{.name = "IN.dat", .help = "the input"},
                      {.name = "OUT.dat", .help = "the output.", .required = false}},
      .options = {{.name = "--region", .values = "W E S N", .help = "a box\\with -1 and .5"},
                  {.name = "--set", .values = "I J", .help = "a cell", .repeatable = true}},
      .notes = {}};
  return program;
}

constexpr const char* kHandWritten =
    ".SH DESCRIPTION\nDescribes the sample.\n.\\\" OPTIONS\n.SH EXAMPLES\n.nf\nTavroSample a b\n.fi\n";

TEST(ManualPage, PutsTheDeclarationAroundTheHandWrittenPart) {
  const std::string page = ManualPage(Sample(), kHandWritten);
  const std::string expected =
      ".TH TAVROSAMPLE 1 \"2026\" \"Tavro " + std::string(ProjectVersion()) +
      "\" \"Tavro bathymetry tools\"\n"
      ".SH NAME\nTavroSample \\- a program of the tests\n"
      ".SH SYNOPSIS\n.B TavroSample\n"
      "[\\fB\\-\\-region\\fR\\ \\fIW\\ E\\ S\\ N\\fR]\n"
      "[\\fB\\-\\-set\\fR\\ \\fII\\ J\\fR]...\n"
      "[\\fB\\-\\-\\fR]\n\\fIIN.dat\\fR\n[\\fIOUT.dat\\fR]\n"
      ".br\n.B TavroSample\n\\fB\\-\\-help\\fR | \\fB\\-h\\fR | \\fB\\-\\-version\\fR\n"
      ".SH DESCRIPTION\nDescribes the sample.\n"
      ".SH ARGUMENTS\n.TP\n\\fIIN.dat\\fR\nThe input.\n.TP\n\\fIOUT.dat\\fR\nThe output.\n"
      ".SH OPTIONS\n.TP\n\\fB\\-\\-region\\fR \\fIW E S N\\fR\nA box\\ewith \\-1 and .5.\n"
      ".TP\n\\fB\\-\\-set\\fR \\fII J\\fR\nA cell. May be given more than once.\n";
  EXPECT_EQ(page.substr(0, expected.size()), expected);
  EXPECT_NE(page.find("Print \\fBTavroSample (Tavro) " + std::string(ProjectVersion())), std::string::npos);
  // The hand-written part after the marker closes the page, as written.
  const std::string tail = ".SH EXAMPLES\n.nf\nTavroSample a b\n.fi\n";
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
  EXPECT_EQ(page.find("Not on the page."), std::string::npos);
}

TEST(ManualPage, RefusesAHandWrittenPartWithoutOneMarkerOrWithItsOwnTitle) {
  const struct {
    const char* handWritten;
    const char* problem;
  } cases[] = {
      {".SH DESCRIPTION\nNo marker.\n", "the hand-written part must hold the line .\\\" OPTIONS once"},
      {".\\\" OPTIONS\n.\\\" OPTIONS\n", "the hand-written part must hold the line .\\\" OPTIONS once"},
      {".\\\" OPTIONS x\n", "the hand-written part must hold the line .\\\" OPTIONS once"},
      {".TH X 1\n.\\\" OPTIONS\n", "the hand-written part has a .TH line of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handWritten);
    try {
      ManualPage(Sample(), c.handWritten);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.problem);
    }
  }
}

}  // namespace
}  // namespace tavro::app
