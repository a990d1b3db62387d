// Inputs on which the JSON reader's fuzz target (fuzz/json.cpp) once failed, kept in
// tests/fixtures/fuzz/json: each is refused with deckhort::Error like any other bad file.

#include <string>

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

// A number beyond the range of a double escaped as nlohmann's own out_of_range, which no
// caller expects: a catalog or template holding one ended the program with an unexpected error.
TEST(JsonFuzzFindings, ANumberTooLargeForADoubleIsInvalidJson) {
  const auto file = test::fixture("fuzz/json/number-overflow.json");
  try {
    read_json_file(file);
    FAIL() << "accepted";
  } catch (const Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(path_text(file) + ": Ungültiges JSON: "), std::string::npos) << message;
    EXPECT_NE(message.find("1e400"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace deckhort
