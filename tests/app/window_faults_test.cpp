// What a DJ met in the window and should no longer meet: a clipped low-space warning, English
// standard buttons, bars that look different, log lines that run out of sight, storage figures
// that ignore a typed path, a restore log that names neither target nor snapshot.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/app.h"
#include "app/backup_list.h"
#include "app/storage_info.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowFaults, LowSpaceWarningSpansTheGroupAndShowsInFull) {
  WindowEnv env;
  app::App& app = env.start();
  // As narrow as the window goes: there the warning just fits on one line of the default
  // font, so a larger font (or a longer path in a hint) must wrap rather than be clipped.
  app.resize(app.minimumSizeHint().width(), 600);
  auto* size = env.find<QLabel>("vdj_size_label");
  ASSERT_TRUE(wait_until([&] { return size->text() != QStringLiteral("Berechne…"); }));
  auto* hint = env.find<QLabel>("space_hint_label");
  QFont larger = hint->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  hint->setFont(larger);
  hint->setText(QString::fromUtf8(app::STORAGE_WARNING));
  QTest::qWait(50);
  const QWidget* group = hint->parentWidget();
  // Wider than the first column's captions, wrapped, and high enough for every line.
  EXPECT_GT(hint->width(), group->width() * 3 / 4);
  EXPECT_GT(hint->heightForWidth(hint->width()), hint->fontMetrics().lineSpacing());
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
}

TEST(WindowFaults, StandardButtonsAreGerman) {
  ensure_gui();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Achtung"), QStringLiteral("?"),
                  QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')).toStdString(), "Ja");
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')).toStdString(), "Nein");
}

TEST(WindowFaults, TheThreeJobPanelsLookAlikeAndTheirPanesWrap) {
  WindowEnv env;
  env.start();
  for (const char* name : {"backup", "migrate", "restore"}) {
    SCOPED_TRACE(name);
    const std::string suffix = name;
    auto* bar = env.find<QProgressBar>(("pb_" + suffix).c_str());
    EXPECT_EQ(bar->text().toStdString(), "");
    auto* pane = env.find<QPlainTextEdit>(("log_" + suffix).c_str());
    EXPECT_EQ(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    auto* cancel = env.find<QPushButton>(("cancel_" + suffix).c_str());
    EXPECT_EQ(cancel->text().toStdString(), "Abbrechen");
    EXPECT_FALSE(cancel->isEnabled());
  }
}

TEST(WindowFaults, TypedFolderIsMeasuredOnceTheTextRests) {
  WindowEnv env;
  const fs::path other = env.temp("other/VirtualDJ");
  write_file(other / "settings.xml", std::string(3000, 'a'));
  env.start();
  auto* size = env.find<QLabel>("vdj_size_label");
  ASSERT_TRUE(wait_until([&] { return size->text() != QStringLiteral("Berechne…"); }));
  const QString before = size->text();
  auto* entry = env.find<QLineEdit>("vdj_folder_entry");
  entry->clear();
  QTest::keyClicks(entry, QString::fromStdString(path_text(other)));
  // No measurement per keystroke: the figures wait for the text to rest.
  EXPECT_EQ(size->text(), before);
  ASSERT_TRUE(wait_until([&] { return size->text().toStdString() == format_bytes(3000); }));
}

TEST(WindowFaults, RestoreLogNamesTheTargetAndTheSnapshotAtItsStartAndEnd) {
  WindowEnv env;
  write_file(env.backups() / "25-03-14_10-00-00_PC" / "VirtualDJ" / "settings.xml", "<settings/>");
  write_file(env.vdj() / "settings.xml", "<settings mine=\"1\"/>");
  env.start();
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  const auto lines = env.pane_lines("log_restore");
  const std::string target = "Ziel (wird überschrieben): " + path_text(env.vdj().lexically_normal());
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[4], target);
  EXPECT_EQ(lines[5], "Snapshot des Ziels nach: " + path_text(env.backups().lexically_normal()));
  EXPECT_EQ(lines[lines.size() - 2], target);
  const auto backups = list_backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(lines.back(), "Snapshot: " + path_text(backups[0].folder.lexically_normal()));
}

}  // namespace
}  // namespace deckhort::test
