#pragma once

// How deckhort-cli's text reaches the terminal. A Windows console shows bytes in its own code
// page (850 or 1252 for a German user), where UTF-8 turns "Prüfung" into "PrÃ¼fung": there the
// text goes through WriteConsoleW as UTF-16. Into a file or a pipe, and on every other system,
// it stays UTF-8 bytes, as scripts and the tests read it.

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace deckhort::cli {

enum class StreamTarget {
  console,  // a Windows console: UTF-16 through WriteConsoleW
  bytes,    // a file, a pipe, or a terminal elsewhere: UTF-8 bytes
};

// Where the standard stream with this descriptor (1 stdout, 2 stderr) writes to.
StreamTarget stream_target(int descriptor);

// A stream buffer that takes UTF-8 and hands it on as UTF-16, whole characters only: a sequence
// split between two writes waits for its end, bytes that are not UTF-8 become U+FFFD. Text
// reaches the sink on every flush and whenever a few kilobytes have gathered.
class Utf16StreamBuffer : public std::streambuf {
 public:
  using Sink = std::function<void(std::u16string_view)>;
  explicit Utf16StreamBuffer(Sink sink);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void hand_on_complete_characters();

  Sink sink_;
  std::string pending_;
};

// UTF-8 as UTF-16; every byte of an invalid sequence becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// Sends std::cout and std::cerr through WriteConsoleW where they write to a console; leaves
// them as they are otherwise. Called once, before anything is written.
void route_console_output();

}  // namespace deckhort::cli
