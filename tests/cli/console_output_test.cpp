// The choice between a console (UTF-16 through WriteConsoleW) and bytes, and the UTF-8 to UTF-16
// buffer behind the console. The console itself is tried by tests/windows/console_output.sh
// under Wine, on a real pseudo-terminal.

#include "console_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort::cli {
namespace {

class Utf16Stream : public testing::Test {
 protected:
  std::u16string received_;
  int hand_ons_ = 0;
  Utf16StreamBuffer buffer_{[this](std::u16string_view text) {
    received_ += text;
    ++hand_ons_;
  }};
  std::ostream stream_{&buffer_};
};

TEST_F(Utf16Stream, ACharacterSplitBetweenWritesArrivesWhole) {
  const std::string text = "Prüfung Łukasz Дмитрий 🎧 ő";
  for (const char byte : text) {
    stream_ << byte;
    stream_.flush();
  }
  EXPECT_EQ(received_, u"Prüfung Łukasz Дмитрий 🎧 ő");
  // Only whole characters were handed on, one flush after another.
  EXPECT_LT(hand_ons_, static_cast<int>(text.size()));
}

TEST_F(Utf16Stream, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  stream_ << "M\xFCsik \xC3" << std::flush;
  EXPECT_EQ(received_, u"M\uFFFDsik ");
  stream_ << "x" << std::flush;  // the lead byte waited, and x does not complete it
  EXPECT_EQ(received_, u"M\uFFFDsik \uFFFDx");
  received_.clear();
  stream_ << "\x80\x80 \xF0\x9F\x8E"
          << "\xA7" << std::flush;
  EXPECT_EQ(received_, u"\uFFFD\uFFFD 🎧");
}

TEST_F(Utf16Stream, ALongTextIsHandedOnWithoutAFlush) {
  const std::string line = "Übersprungen: ß\n";
  for (int i = 0; i < 1000; ++i) stream_ << line;
  EXPECT_GT(received_.size(), 1000u);
  stream_.flush();
  EXPECT_EQ(received_.size(), 1000 * std::u16string(u"Übersprungen: ß\n").size());
}

TEST(StreamTarget, AFileGetsBytes) {
  test::TempDir dir;
  std::FILE* file = std::fopen(path_text(dir / "out.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
#ifdef _WIN32
  EXPECT_EQ(stream_target(_fileno(file)), StreamTarget::bytes);
#else
  EXPECT_EQ(stream_target(fileno(file)), StreamTarget::bytes);
#endif
  std::fclose(file);
}

}  // namespace
}  // namespace deckhort::cli
