// Console lines as they reach a terminal: text from input files can hold control bytes, which are shown
// escaped instead of being sent raw.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.hpp"

namespace tavro::console {
namespace {

TEST(ConsoleLine, ControlBytesAreShownEscapedAndTextIsKept) {
  const struct {
    const char* name;
    std::string line;
    std::string shown;
  } cases[] = {
      {"plain text", "Constructing horizontal grid...", "Constructing horizontal grid..."},
      {"an escape sequence that clears the screen", "COMENT1 : \x1b[2J\x1b[H", "COMENT1 : \\x1B[2J\\x1B[H"},
      {"a title change ended by BEL", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"carriage return, backspace, DEL", "a\rb\bc\x7f", "a\\x0Db\\x08c\\x7F"},
      {"a NUL byte", std::string("in.dat") + '\0' + "junk", "in.dat\\x00junk"},
      {"tab and line end stay", "a\tb\nc", "a\tb\nc"},
      {"UTF-8 letters stay", "Tr\xc3\xb8ndelag, \xe2\x80\x93 10 \xc2\xb0",
       "Tr\xc3\xb8ndelag, \xe2\x80\x93 10 \xc2\xb0"},
      {"a C1 control written in UTF-8",
       "x\xc2\x9b"
       "31m",
       "x\\xC2\\x9B31m"},
      {"a lone C1 byte",
       "x\x9b"
       "31m",
       "x\\x9B31m"},
      {"a Latin-1 letter stays", "Grau \xba", "Grau \xba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture capture;
    WriteLine(c.line);
    EXPECT_EQ(capture.text(), c.shown + "\n");
  }
}

}  // namespace
}  // namespace tavro::console
