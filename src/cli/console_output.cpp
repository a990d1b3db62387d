#include "console_output.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "deckhort/base/text.h"

namespace deckhort::cli {

namespace {

// Bytes gathered before they are handed on without a flush.
constexpr std::size_t HAND_ON_SIZE = 4096;

// Length of the text's start that ends in no incomplete UTF-8 sequence.
std::size_t complete_prefix(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t start = text.size();
  std::size_t continuations = 0;
  while (start > 0 && continuations < 3 && (byte(start - 1) & 0xC0) == 0x80) {
    --start;
    ++continuations;
  }
  if (start == 0) return text.size();
  const unsigned char lead = byte(start - 1);
  const std::size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Only a lead byte still waiting for its continuation bytes is held back: anything else is
  // whole, or invalid already and not mended by more bytes.
  const bool waiting = lead >= 0xC2 && lead <= 0xF4 && continuations + 1 < needed;
  return waiting ? start - 1 : text.size();
}

#ifdef _WIN32

HANDLE stream_handle(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

Utf16StreamBuffer::Sink console_sink(HANDLE console) {
  return [console](std::u16string_view text) {
    while (!text.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
      if (!WriteConsoleW(console, text.data(), chunk, &written, nullptr) || written == 0) return;
      text.remove_prefix(written);
    }
  };
}

void route_to_console(std::ostream& stream, int descriptor) {
  if (stream_target(descriptor) != StreamTarget::console) return;
  stream.flush();
  // Lives until the process ends: the streams are flushed after every static object is gone.
  stream.rdbuf(new Utf16StreamBuffer(console_sink(stream_handle(descriptor))));
}

#endif

}  // namespace

StreamTarget stream_target([[maybe_unused]] int descriptor) {
#ifdef _WIN32
  DWORD mode = 0;
  const HANDLE handle = stream_handle(descriptor);
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) return StreamTarget::console;
#endif
  return StreamTarget::bytes;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char32_t c : utf8_to_u32(text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

Utf16StreamBuffer::Utf16StreamBuffer(Sink sink) : sink_(std::move(sink)) {}

Utf16StreamBuffer::int_type Utf16StreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (pending_.size() >= HAND_ON_SIZE) hand_on_complete_characters();
  return c;
}

std::streamsize Utf16StreamBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  if (pending_.size() >= HAND_ON_SIZE) hand_on_complete_characters();
  return count;
}

int Utf16StreamBuffer::sync() {
  hand_on_complete_characters();
  return 0;
}

void Utf16StreamBuffer::hand_on_complete_characters() {
  const std::size_t whole = complete_prefix(pending_);
  if (whole == 0) return;
  sink_(utf16_from_utf8(std::string_view(pending_).substr(0, whole)));
  pending_.erase(0, whole);
}

void route_console_output() {
#ifdef _WIN32
  route_to_console(std::cout, 1);
  route_to_console(std::cerr, 2);
#endif
}

}  // namespace deckhort::cli
