/*
 * Builds the texts for a run whose copy skipped files it should have written. Files the target
 * already held, counted under the add-only reason, are taken out of the skipped count and out of
 * the total, so they are neither failures nor part of the "von" figure.
 */
#include "app/run_outcome.h"

#include "app/qt_text.h"

namespace deckhort::app {

namespace {

// An add-only migration leaves the files the target already has, as asked.
constexpr const char* KEPT_IN_TARGET = "DST_EXISTS";

}  // namespace

std::int64_t files_left_out(const CopyStats& stats) { return stats.skipped - stats.reason_count(KEPT_IN_TARGET); }

std::optional<std::string> incomplete_line(RunKind kind, const CopyStats& stats) {
  // Example: total 320, skipped 15 of which 11 were kept in the target. That leaves 4 left out,
  // 309 intended, and copied 305 reads "305 von 309".
  if (stats.stopped || files_left_out(stats) <= 0) return std::nullopt;
  const std::string intended = std::to_string(stats.total - stats.reason_count(KEPT_IN_TARGET));
  const std::string done = std::to_string(stats.copied);
  switch (kind) {
    case RunKind::backup:
      return "Sicherung unvollständig: " + done + " von " + intended + " Dateien gesichert.";
    case RunKind::restore:
      return "Wiederherstellung unvollständig: " + done + " von " + intended + " Dateien zurückgespielt.";
    case RunKind::migration:
      break;
  }
  return "Migration unvollständig: " + done + " von " + intended + " Dateien übernommen.";
}

std::string result_lines(const std::string& message, const std::optional<std::string>& incomplete) {
  if (!incomplete) return message;
  const std::size_t end = message.find('\n');
  // substr(end) starts at the first newline, so the later lines follow unchanged; a one-line
  // message is replaced whole.
  return *incomplete + (end == std::string::npos ? std::string() : message.substr(end));
}

QString incomplete_box_text(const std::string& line) { return qt_text(line + " Details im Protokoll."); }

}  // namespace deckhort::app
