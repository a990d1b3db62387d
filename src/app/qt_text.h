#pragma once

// The one place where the window turns the library's UTF-8 std::string into Qt's QString and
// back. Library texts are UTF-8 throughout; QString::fromStdString would do the same today, but
// naming the encoding here keeps every conversion of the window in one spelling.

#include <string>
#include <string_view>

#include <QString>

#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

// A UTF-8 text as Qt shows it.
inline QString qt_text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A text from the file system or a file, which may hold bytes that are no UTF-8, as shown to
// the user.
inline QString qt_shown(std::string_view text) { return qt_text(displayable(text)); }

// "1.204": a count as the window shows it.
inline QString qt_count(std::int64_t count) { return qt_text(german_count(count)); }

// A Qt text as UTF-8 for the library.
inline std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace deckhort::app
