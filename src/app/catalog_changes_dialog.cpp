#include "app/catalog_changes_dialog.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/prompter.h"
#include "app/qt_text.h"

namespace deckhort::app {

namespace {

// A date and time read from an ISO 8601 text; the offset from UTC in seconds when it had one.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::optional<std::int64_t> offset_seconds;
};

class StampReader {
 public:
  explicit StampReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool take_any_of(std::string_view chars) {
    if (at_end() || chars.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` ASCII digits.
  std::optional<int> number(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // A fraction of a second: one to nine digits, dropped (the display stops at minutes).
  bool skip_fraction() {
    std::size_t digits = 0;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
      ++digits;
    }
    return digits >= 1 && digits <= 9;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "+HH", "+HH:MM", "+HHMM" or "+HH:MM:SS[.f]" (and the same with "-"), below one day.
std::optional<std::int64_t> read_offset(StampReader& in) {
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else if (!in.take('+')) {
    return std::nullopt;
  }
  const auto hours = in.number(2);
  if (!hours) return std::nullopt;
  int minutes = 0;
  int seconds = 0;
  if (!in.at_end()) {
    const bool colon = in.take(':');
    const auto mm = in.number(2);
    if (!mm) return std::nullopt;
    minutes = *mm;
    if (colon && in.take(':')) {
      const auto ss = in.number(2);
      if (!ss) return std::nullopt;
      seconds = *ss;
      if (in.take('.') && !in.skip_fraction()) return std::nullopt;
    }
  }
  if (*hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return sign * (std::int64_t{*hours} * 3600 + minutes * 60 + seconds);
}

// "YYYY-MM-DD", optionally followed by "T" (or a blank) and "HH[:MM[:SS[.f]]]" and an offset.
std::optional<Stamp> read_stamp(std::string_view text) {
  StampReader in(text);
  Stamp s;
  const auto year = in.number(4);
  if (!year || !in.take('-')) return std::nullopt;
  const auto month = in.number(2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.number(2);
  if (!day) return std::nullopt;
  s.year = *year;
  s.month = *month;
  s.day = *day;
  if (s.year < 1 || s.month < 1 || s.month > 12 || s.day < 1 || s.day > days_in_month(s.year, s.month)) {
    return std::nullopt;
  }
  if (in.at_end()) return s;
  if (!in.take_any_of("Tt ")) return std::nullopt;
  const auto hour = in.number(2);
  if (!hour) return std::nullopt;
  s.hour = *hour;
  if (in.take(':')) {
    const auto minute = in.number(2);
    if (!minute) return std::nullopt;
    s.minute = *minute;
    if (in.take(':')) {
      const auto second = in.number(2);
      if (!second) return std::nullopt;
      s.second = *second;
      if (in.take_any_of(".,") && !in.skip_fraction()) return std::nullopt;
    }
  }
  if (s.hour > 23 || s.minute > 59 || s.second > 59) return std::nullopt;
  if (!in.at_end()) {
    s.offset_seconds = read_offset(in);
    if (!s.offset_seconds || !in.at_end()) return std::nullopt;
  }
  return s;
}

std::string two_digit_fields(int day, int month, int year, int hour, int minute) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d", day, month, year, hour, minute);
  return buffer;
}

// The stamp in the computer's time zone; a stamp without offset is local time already.
std::optional<std::string> local_time_text(const std::string& stored) {
  std::string text;
  for (const char c : stored) {
    if (c == 'Z') {
      text += "+00:00";
    } else {
      text += c;
    }
  }
  const auto stamp = read_stamp(text);
  if (!stamp) return std::nullopt;
  if (!stamp->offset_seconds)
    return two_digit_fields(stamp->day, stamp->month, stamp->year, stamp->hour, stamp->minute);
  const std::int64_t utc =
      days_from_civil(stamp->year, static_cast<unsigned>(stamp->month), static_cast<unsigned>(stamp->day)) * 86400 +
      stamp->hour * 3600 + stamp->minute * 60 + stamp->second - *stamp->offset_seconds;
  const QDateTime local = QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  const QDate date = local.date();
  const QTime time = local.time();
  return two_digit_fields(date.day(), date.month(), date.year(), time.hour(), time.minute());
}

}  // namespace

std::string CatalogChangesDialog::_fmt_snapshot(const std::string& prefix, const CatalogSnapshot& snapshot) {
  std::string stamp = "kein lokaler Stand";
  if (snapshot.generated_at && !snapshot.generated_at->empty()) {
    stamp = local_time_text(*snapshot.generated_at).value_or(*snapshot.generated_at);
  }
  return prefix + ": " + stamp + ", " + std::to_string(snapshot.key_count) + " Keys";
}

std::string CatalogChangesDialog::report_text(const std::vector<std::string>& added_keys,
                                              const std::vector<std::string>& removed_keys) {
  std::string report;
  if (added_keys.empty()) {
    report += "Neu hinzugekommen: keine";
  } else {
    report += "Neu hinzugekommen:";
    for (const auto& key : added_keys) report += "\n+ " + key;
  }
  report += "\n\n";
  if (removed_keys.empty()) {
    report += "Entfallen: keine";
  } else {
    report += "Entfallen:";
    for (const auto& key : removed_keys) report += "\n- " + key;
  }
  return report;
}

CatalogChangesDialog::CatalogChangesDialog(QWidget* parent, Prompter& prompter,
                                           const CatalogSnapshot& previous_snapshot,
                                           const CatalogSnapshot& current_snapshot,
                                           const std::vector<std::string>& added_keys,
                                           const std::vector<std::string>& removed_keys)
    : QDialog(parent), prompter_(prompter), report_(qt_text(report_text(added_keys, removed_keys))) {
  setObjectName("catalog_changes_dialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle("Options-Katalog aktualisiert");
  resize(760, 520);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  const std::string header =
      _fmt_snapshot("Letzte Abfrage", previous_snapshot) + "\n" + _fmt_snapshot("Aktuell", current_snapshot) +
      "\nNeu: " + std::to_string(added_keys.size()) + " | Entfernt: " + std::to_string(removed_keys.size());
  header_ = new QLabel(qt_text(header), this);
  header_->setObjectName("catalog_changes_header");
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  header_->setTextFormat(Qt::PlainText);
  layout->addWidget(header_);
  layout->addSpacing(6);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName("catalog_changes_report");
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setPlainText(report_);
  text_->setReadOnly(true);
  layout->addWidget(text_, 1);
  layout->addSpacing(10);

  auto* buttons = new QHBoxLayout();
  auto* copy_button = new QPushButton("Änderungen kopieren", this);
  copy_button->setObjectName("catalog_changes_copy");
  auto* close_button = new QPushButton("Schließen", this);
  close_button->setObjectName("catalog_changes_close");
  buttons->addWidget(copy_button);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  connect(copy_button, &QPushButton::clicked, this, &CatalogChangesDialog::copy_report);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

void CatalogChangesDialog::copy_report() {
  prompter_.set_clipboard(report_);
  prompter_.show_info("Zwischenablage", "Liste der Änderungen wurde in die Zwischenablage kopiert.");
}

}  // namespace deckhort::app
