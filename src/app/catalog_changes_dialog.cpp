/*
 * Builds the non-modal window that reports a catalog update: a header with the old and new catalog
 * state and the counts, the added and removed option keys as a read-only text, and a button that
 * copies that text. The report text is made once in the constructor and serves both the text pane
 * and the clipboard. Stored timestamps are turned into local time for the header where they can be
 * read.
 */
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
#include "app/screen_fit.h"
#include "deckhort/base/time.h"

namespace deckhort::app {

namespace {

// Zero-padded fields: day 5 and minute 3 print as "05" and "03".
std::string two_digit_fields(int day, int month, int year, int hour, int minute) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d", day, month, year, hour, minute);
  return buffer;
}

// The stamp in the computer's time zone; a stamp without offset is local time already.
std::optional<std::string> local_time_text(const std::string& stored) {
  // Text that is no ISO stamp yields no value, and the caller shows it as stored.
  const auto stamp = read_iso_stamp(stored);
  if (!stamp) return std::nullopt;
  // Without a UTC offset the stamp cannot be placed on the timeline, so its own fields are shown
  // unconverted.
  const auto utc = utc_seconds(*stamp);
  if (!utc) return two_digit_fields(stamp->day, stamp->month, stamp->year, stamp->hour, stamp->minute);
  // With an offset the instant is moved into the computer's time zone before formatting.
  const QDateTime local = QDateTime::fromSecsSinceEpoch(*utc, Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  const QDate date = local.date();
  const QTime time = local.time();
  return two_digit_fields(date.day(), date.month(), date.year(), time.hour(), time.minute());
}

}  // namespace

// An absent or empty stamp shows "kein lokaler Stand"; the key count is always appended.
std::string CatalogChangesDialog::_fmt_snapshot(const std::string& prefix, const CatalogSnapshot& snapshot) {
  std::string stamp = "kein lokaler Stand";
  if (snapshot.generated_at && !snapshot.generated_at->empty()) {
    stamp = local_time_text(*snapshot.generated_at).value_or(*snapshot.generated_at);
  }
  return prefix + ": " + stamp + ", " + std::to_string(snapshot.key_count) + " Keys";
}

// Each section says "keine" when its list is empty; otherwise every key gets its own line with "+
// " or "- ". Added {a} with nothing removed gives "Neu hinzugekommen:\n+ a\n\nEntfallen: keine".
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
  // The dialog frees itself on close, so callers keep no pointer to it.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("Options-Katalog aktualisiert"));
  resize(760, 520);
  // Called after the default size so that size is fitted to the screen.
  fit_into_screen(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  const std::string header =
      _fmt_snapshot("Letzte Abfrage", previous_snapshot) + "\n" + _fmt_snapshot("Aktuell", current_snapshot) +
      "\nNeu: " + std::to_string(added_keys.size()) + " | Entfernt: " + std::to_string(removed_keys.size());
  header_ = new QLabel(qt_text(header), this);
  header_->setObjectName("catalog_changes_header");
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text, so keys with markup characters show literally.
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
  auto* copy_button = new QPushButton(QStringLiteral("Änderungen kopieren"), this);
  copy_button->setObjectName("catalog_changes_copy");
  auto* close_button = new QPushButton(QStringLiteral("Schließen"), this);
  close_button->setObjectName("catalog_changes_close");
  buttons->addWidget(copy_button);
  buttons->addStretch(1);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  connect(copy_button, &QPushButton::clicked, this, &CatalogChangesDialog::copy_report);
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

// Copies the report made at construction, not the pane's current text.
void CatalogChangesDialog::copy_report() {
  prompter_.set_clipboard(report_);
  prompter_.show_info(QStringLiteral("Zwischenablage"),
                      QStringLiteral("Liste der Änderungen wurde in die Zwischenablage kopiert."));
}

}  // namespace deckhort::app
