// Test entry point shared by every suite.
#include <gtest/gtest.h>

#include <clocale>

#include "support/fresh_state.hpp"

int main(int argc, char** argv) {
  // A locale with a decimal comma: number text must never depend on the process locale.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  // System messages (strerror) stay in English, as the program itself, which never sets a locale, prints
  // them.
  std::setlocale(LC_MESSAGES, "C");
  testing::InitGoogleTest(&argc, argv);
  tavro::test::ResetProcessStateAroundEveryTest();
  return RUN_ALL_TESTS();
}
