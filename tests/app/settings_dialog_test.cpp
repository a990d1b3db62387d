// The settings.xml selection dialog: opening checks, the table with its categories, filters,
// bulk and double-click toggles, descriptions, and the keys it stores for the next migration.

#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/app.h"
#include "app/observable_text.h"
#include "app/settings_dialog.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;
using app::SettingsDialog;
using Row = std::vector<std::string>;
using Names = std::vector<std::string>;

// Folder name of the one backup. It is the one the checks and the migration use.
const char* const BACKUP = "25-01-01_10-00-00_PC";
// Description text shown when the catalog has no text, or only an empty one, for a key.
const char* const NO_DESCRIPTION = "Für diesen Key ist keine Beschreibung im Options-Katalog vorhanden.";

// Legacy classification by explicit paths gives all four categories without any catalog.
std::string rules_json(const std::string& risk_keys) {
  return std::string(R"({"catalog_url": ")") + DEAD_URL + R"(",
  "volatile_explicit_keys": ["settings/options/vol1"],
  "risk_explicit_keys": [)" +
         risk_keys + R"(],
  "portable_explicit_keys": ["settings/options/port1"]})";
}
const std::string RISK_KEYS = R"("settings/options/risk1", "settings/options/risk2")";

// onlyA exists only in the backup and onlyB only in the target. "same" is equal in both and never
// shows in the table. The other four differ, giving the seven rows checked below.
const std::string BACKUP_XML = settings_xml(
    {{"onlyA", "x"}, {"port1", "a1"}, {"risk1", "a2"}, {"risk2", "a3"}, {"same", "1"}, {"unk1", "a5"}, {"vol1", "a4"}});
const std::string TARGET_XML = settings_xml(
    {{"onlyB", "y"}, {"port1", "b1"}, {"risk1", "b2"}, {"risk2", "b3"}, {"same", "1"}, {"unk1", "b5"}, {"vol1", "b4"}});

std::string key(const std::string& tag) { return "settings/options/" + tag; }

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rules, a backup with a Mappers folder and BACKUP_XML, and the target's settings.xml are all
    // in place before env.start(). The app reads them from there.
    write_file(env.config() / "settings_rules.json", rules_json(RISK_KEYS));
    env.make_backup(BACKUP, {"Mappers"}, BACKUP_XML);
    write_file(env.vdj() / "settings.xml", TARGET_XML);
  }

  // Counts only visible dialogs, so dialogs that are closed but still exist as children of the app
  // are ignored.
  std::vector<SettingsDialog*> visible_dialogs() {
    std::vector<SettingsDialog*> found;
    for (auto* dialog : env.app().findChildren<SettingsDialog*>()) {
      if (dialog->isVisible()) found.push_back(dialog);
    }
    return found;
  }

  // Presses the button and waits for the new dialog.
  SettingsDialog* open() {
    // Waits for the visible count to grow, not for any dialog to exist, so a second open() in the
    // same test still waits for its own dialog. Returns nullptr when none appears, as in the error
    // cases.
    const std::size_t before = visible_dialogs().size();
    QTest::mouseClick(env.find<QPushButton>("settings_open"), Qt::LeftButton);
    if (!wait_until([&] { return visible_dialogs().size() > before; })) return nullptr;
    return visible_dialogs().back();
  }

  static QTreeWidget* table(SettingsDialog* dialog) {
    return dialog->findChild<QTreeWidget*>(QStringLiteral("settings_table"));
  }
  static std::string description(SettingsDialog* dialog) {
    return dialog->findChild<QPlainTextEdit*>(QStringLiteral("settings_description"))->toPlainText().toStdString();
  }
  static void filter(SettingsDialog* dialog, const QString& name) {
    dialog->findChild<QComboBox*>(QStringLiteral("settings_filter"))->setCurrentText(name);
  }
  static void click(SettingsDialog* dialog, const char* button) {
    QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromUtf8(button)), Qt::LeftButton);
  }
  static std::vector<Row> rows(SettingsDialog* dialog) {
    std::vector<Row> out;
    QTreeWidget* t = table(dialog);
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
      Row row;
      for (int column = 0; column < t->columnCount(); ++column) {
        row.push_back(t->topLevelItem(i)->text(column).toStdString());
      }
      out.push_back(row);
    }
    return out;
  }
  // The "Migrieren" cell of each row, by key.
  static std::map<std::string, std::string> marks(SettingsDialog* dialog) {
    // Maps the key column (2) to the "Migrieren" cell (1): "1" on, "0" off, "–" not choosable.
    std::map<std::string, std::string> out;
    for (const auto& row : rows(dialog)) out[row[2]] = row[1];
    return out;
  }
  // nullptr when the key is not shown, for example when it is filtered out.
  static QTreeWidgetItem* row_of(SettingsDialog* dialog, const std::string& tag) {
    QTreeWidget* t = table(dialog);
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
      if (t->topLevelItem(i)->text(2).toStdString() == key(tag)) return t->topLevelItem(i);
    }
    return nullptr;
  }
  static void double_click(SettingsDialog* dialog, QPoint at) {
    QTest::mouseDClick(table(dialog)->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  static void double_click_row(SettingsDialog* dialog, const std::string& tag) {
    double_click(dialog, table(dialog)->visualItemRect(row_of(dialog, tag)).center());
  }
  // A point near the bottom of the viewport, below the seven rows. Clicking there hits no row.
  static QPoint below_rows(SettingsDialog* dialog) { return {20, table(dialog)->viewport()->height() - 5}; }

  // Dereferences the stored selection, so it is only called once keys have been stored by an apply
  // or set directly.
  std::vector<std::string> stored_keys() { return *env.context().selected_setting_keys(); }

  WindowEnv env;
};

TEST_F(SettingsDialogTest, OpensWithLegacyCategoriesWhenTheCatalogCannotBeDownloaded) {
  env.start();
  // The catalog file's content before opening. A failed download must leave it unchanged.
  const std::string seed = read_file(env.context().paths.catalog_path);
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "settings.xml Migration");
  // Non-modal, which lets several dialogs be open at once, as a later test relies on.
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(read_file(env.context().paths.catalog_path), seed);

  QTreeWidget* t = table(dialog);
  ASSERT_EQ(t->columnCount(), 5);
  EXPECT_EQ(t->headerItem()->text(0).toStdString(), "Kategorie");
  EXPECT_EQ(t->headerItem()->text(1).toStdString(), "Migrieren");
  EXPECT_EQ(t->headerItem()->text(2).toStdString(), "Key");
  EXPECT_EQ(t->headerItem()->text(3).toStdString(), "Backup");
  EXPECT_EQ(t->headerItem()->text(4).toStdString(), "Zielrechner");
  // Rows are sorted by key. onlyA defaults to off, since it is only in the backup. onlyB cannot be
  // chosen. Only the recommended and risiko rows start on.
  EXPECT_EQ(rows(dialog), (std::vector<Row>{
                              {"eingeschränkt empfohlen", "0", key("onlyA"), "x", "(nicht vorhanden)"},
                              {"eingeschränkt empfohlen", "–", key("onlyB"), "(nicht vorhanden)", "y"},
                              {"empfohlen", "1", key("port1"), "a1", "b1"},
                              {"risiko", "1", key("risk1"), "a2", "b2"},
                              {"risiko", "1", key("risk2"), "a3", "b3"},
                              {"eingeschränkt empfohlen", "0", key("unk1"), "a5", "b5"},
                              {"nicht empfohlen", "0", key("vol1"), "a4", "b4"},
                          }));

  EXPECT_TRUE(t->selectedItems().isEmpty());
  EXPECT_EQ(description(dialog), "Kein Key ausgewählt.");
  t->setCurrentItem(row_of(dialog, "port1"));
  EXPECT_EQ(description(dialog), NO_DESCRIPTION);
}

TEST_F(SettingsDialogTest, BulkTogglesOnlyTouchTheFilteredItems) {
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  // "settings_all_off" under the risiko filter switches only risk1 and risk2. vol1 is switched on
  // the same way under its own filter.
  filter(dialog, QStringLiteral("risiko"));
  EXPECT_EQ(rows(dialog).size(), 2u);
  click(dialog, "settings_all_off");
  EXPECT_EQ(marks(dialog), (std::map<std::string, std::string>{{key("risk1"), "0"}, {key("risk2"), "0"}}));

  filter(dialog, QStringLiteral("nicht empfohlen"));
  click(dialog, "settings_all_on");
  filter(dialog, QStringLiteral("alle"));
  EXPECT_EQ(marks(dialog), (std::map<std::string, std::string>{{key("onlyA"), "0"},
                                                               {key("onlyB"), "–"},
                                                               {key("port1"), "1"},
                                                               {key("risk1"), "0"},
                                                               {key("risk2"), "0"},
                                                               {key("unk1"), "0"},
                                                               {key("vol1"), "1"}}));
  // The filter matches the category exactly: "eingeschränkt empfohlen" gives onlyA, onlyB and
  // unk1, while "empfohlen" gives only port1.
  filter(dialog, QStringLiteral("eingeschränkt empfohlen"));
  EXPECT_EQ(rows(dialog).size(), 3u);
  filter(dialog, QStringLiteral("empfohlen"));
  EXPECT_EQ(rows(dialog).size(), 1u);
}

TEST_F(SettingsDialogTest, DoubleClickTogglesTheRowAndKeepsItSelected) {
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  QTreeWidget* t = table(dialog);

  // Nothing selected: a double click below the rows changes nothing.
  double_click(dialog, below_rows(dialog));
  // Still at its default "1": no row was hit and none was selected.
  EXPECT_EQ(marks(dialog)[key("risk1")], "1");

  // Toggles the row and makes it both the selected and the current item, so the description
  // follows it.
  double_click_row(dialog, "risk1");
  EXPECT_EQ(marks(dialog)[key("risk1")], "0");
  ASSERT_EQ(t->selectedItems().size(), 1);
  EXPECT_EQ(t->selectedItems()[0]->text(2).toStdString(), key("risk1"));
  EXPECT_EQ(t->currentItem(), t->selectedItems()[0]);
  EXPECT_EQ(description(dialog), NO_DESCRIPTION);

  double_click_row(dialog, "risk1");
  EXPECT_EQ(marks(dialog)[key("risk1")], "1");

  // Below the rows the selected row is the one that flips.
  double_click(dialog, below_rows(dialog));
  EXPECT_EQ(marks(dialog)[key("risk1")], "0");
  EXPECT_EQ(t->selectedItems()[0]->text(2).toStdString(), key("risk1"));
}

TEST_F(SettingsDialogTest, ApplyStoresSelectedKeysOfEveryCategoryAndReopeningStartsOver) {
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  double_click_row(dialog, "vol1");
  // onlyB stays "–" after a double click: a key only in the target has no backup value to write.
  double_click_row(dialog, "onlyB");  // only in the target: nothing to write, so it cannot be chosen
  EXPECT_EQ(marks(dialog)[key("onlyB")], "–");
  // Applying while filtered still stores keys hidden by the filter. The four stored keys include
  // risk1, risk2 and vol1, which are not in "empfohlen".
  filter(dialog, QStringLiteral("empfohlen"));
  click(dialog, "settings_apply");

  EXPECT_EQ(stored_keys(), (Names{key("port1"), key("risk1"), key("risk2"), key("vol1")}));
  const auto infos = env.prompter().of_kind("info");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].title, "settings.xml");
  EXPECT_EQ(infos[0].text, "Ausgewählt: 4 Keys");
  EXPECT_TRUE(wait_until([this] { return visible_dialogs().empty(); }));

  // A new opening shows the default selection, and "Abbrechen" keeps what was stored.
  SettingsDialog* again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(marks(again)[key("vol1")], "0");
  EXPECT_EQ(marks(again)[key("onlyB")], "–");
  click(again, "settings_all_off");
  // Cancel discards the all-off change. The four keys from the earlier apply remain.
  click(again, "settings_cancel");
  EXPECT_TRUE(wait_until([this] { return visible_dialogs().empty(); }));
  EXPECT_EQ(stored_keys().size(), 4u);
}

TEST_F(SettingsDialogTest, ApplyWithEveryKeyOffStoresAnEmptyList) {
  env.start();
  // A stored selection exists before opening. Applying with everything off must overwrite it with
  // an empty list, not keep it.
  env.context().set_selected_setting_keys({key("port1")});
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  click(dialog, "settings_all_off");
  click(dialog, "settings_apply");
  EXPECT_TRUE(stored_keys().empty());
  EXPECT_EQ(env.prompter().of_kind("info").at(0).text, "Ausgewählt: 0 Keys");
}

TEST_F(SettingsDialogTest, SeveralDialogsMayBeOpenAndTheLastApplyWins) {
  env.start();
  SettingsDialog* first = open();
  SettingsDialog* second = open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  click(second, "settings_all_off");
  click(second, "settings_apply");
  // The first dialog still has the default selection. Its later apply replaces the empty list
  // stored by the second dialog.
  click(first, "settings_apply");
  EXPECT_EQ(stored_keys(), (Names{key("port1"), key("risk1"), key("risk2")}));
}

TEST_F(SettingsDialogTest, RulesAreReadAgainAtEachOpening) {
  env.start();
  // Rewritten after start. Only unk1 is now a risk key, so unk1 turns risiko and on (rows[5]), and
  // risk1 falls back to restricted (rows[3]).
  write_file(env.config() / "settings_rules.json", rules_json(R"("settings/options/unk1")"));
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(rows(dialog)[5], (Row{"risiko", "1", key("unk1"), "a5", "b5"}));
  EXPECT_EQ(rows(dialog)[3][0], "eingeschränkt empfohlen");
  // The rules as read also carry the catalog path, set from the context's paths.
  EXPECT_EQ(env.context().rules()["catalog_path"], path_text(env.context().paths.catalog_path));

  // A deleted rules file is seeded again from the shipped default before it is read.
  fs::remove(env.config() / "settings_rules.json");
  ASSERT_NE(open(), nullptr);
  EXPECT_TRUE(fs::exists(env.config() / "settings_rules.json"));
}

TEST_F(SettingsDialogTest, ShowsTheCatalogsDescriptionTrimmed) {
  // Written before start as the options catalog. port1's description has surrounding spaces, and
  // risk1's is empty.
  write_file(env.config() / "options_catalog.json",
             R"({"generated_at": null, "source": null, "keys": {
                  "port1": {"section": "Browser", "description": "  Zeigt die Ordner an.  "},
                  "risk1": {"section": "Browser", "description": ""}}})");
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  QTreeWidget* t = table(dialog);
  t->setCurrentItem(row_of(dialog, "port1"));
  EXPECT_EQ(description(dialog), "Zeigt die Ordner an.");
  t->setCurrentItem(row_of(dialog, "risk1"));
  EXPECT_EQ(description(dialog), NO_DESCRIPTION);
  // With a catalog, options it does not know count as "nicht empfohlen".
  EXPECT_EQ(rows(dialog)[5][0], "nicht empfohlen");
}

// Enter never presses "alle ein" or any other button; only "Übernehmen" once it has the focus.
TEST_F(SettingsDialogTest, EnterTicksNothingAndAppliesOnlyFromTheApplyButton) {
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  const auto before = marks(dialog);
  table(dialog)->setFocus();
  // Return in the table changes no mark. Return and Enter on a focused "alle ein" press nothing
  // either: the marks, the visibility and the empty info list are all checked below.
  QTest::keyClick(table(dialog), Qt::Key_Return);
  auto* all_on = dialog->findChild<QPushButton*>(QStringLiteral("settings_all_on"));
  all_on->setFocus();
  QTest::keyClick(all_on, Qt::Key_Return);
  QTest::keyClick(all_on, Qt::Key_Enter);
  EXPECT_EQ(marks(dialog), before);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(env.prompter().of_kind("info").empty());

  auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("settings_apply"));
  apply->setFocus();
  // Return on the focused apply button stores the default selection: port1, risk1 and risk2.
  QTest::keyClick(apply, Qt::Key_Return);
  EXPECT_EQ(stored_keys(), (Names{key("port1"), key("risk1"), key("risk2")}));
}

TEST_F(SettingsDialogTest, StaysOpenUntilTheCountIsDismissed) {
  env.start();
  // The prompter keeps the info box open until dismiss_info(). The dialog closes only after the
  // count is dismissed.
  env.prompter().hold_info = true;
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  click(dialog, "settings_apply");
  ASSERT_EQ(env.prompter().of_kind("info").size(), 1u);
  QTest::qWait(20);
  EXPECT_TRUE(dialog->isVisible());
  env.prompter().dismiss_info();
  EXPECT_TRUE(wait_until([this] { return visible_dialogs().empty(); }));
}

TEST_F(SettingsDialogTest, ColumnsFitTheDialogAndLongValuesShowInFullAsTooltip) {
  const std::string long_value(400, 'v');
  // Replaces the backup's settings.xml with a 400-character port1 value, to test eliding and the
  // tool tip.
  write_file(env.backups() / BACKUP / "VirtualDJ" / "settings.xml",
             settings_xml({{"port1", long_value}, {"risk1", "a2"}}));
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  // Lets layout run so the column widths are final before they are measured.
  QTest::qWait(50);
  QTreeWidget* t = table(dialog);
  QHeaderView* header = t->header();
  // The right edge of the last column, in viewport coordinates.
  const int right = header->sectionViewportPosition(4) + header->sectionSize(4);
  EXPECT_LE(right, t->viewport()->width());  // "Zielrechner" is not cut off
  EXPECT_GT(header->sectionSize(4), header->fontMetrics().horizontalAdvance(QStringLiteral("Zielrechner")));
  EXPECT_GT(header->sectionSize(2), header->sectionSize(3));  // the Key column takes the rest
  EXPECT_EQ(row_of(dialog, "port1")->toolTip(3).toStdString(), long_value);
  EXPECT_EQ(t->textElideMode(), Qt::ElideMiddle);
}

TEST_F(SettingsDialogTest, SaysWhichOptionsListTheComparisonUsed) {
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  auto* note = dialog->findChild<QLabel*>(QStringLiteral("settings_catalog_note"));
  EXPECT_TRUE(note->isVisible());
  // Without a usable catalog the note says so and offers an "update" link.
  EXPECT_EQ(note->text().toStdString(),
            "Ohne Optionsliste verglichen: Einordnung nur grob. <a href=\"update\">Katalog aktualisieren?</a>");
  dialog->close();

  // A catalog with a generated_at time and one key. The note then shows the time as day.month.year
  // hour:minute and the key count.
  write_file(env.config() / "options_catalog.json",
             R"({"generated_at": "2025-03-14T10:02:11", "source": null, "keys": {
                  "port1": {"section": "Browser", "description": "Zeigt die Ordner an."}}})");
  SettingsDialog* again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChild<QLabel*>(QStringLiteral("settings_catalog_note"))->text().toStdString(),
            "Verglichen mit der Optionsliste: 14.03.2025 10:02, 1 Keys");
}

// One refusal case. `name` chooses what the test removes or clears, and it also names the test
// instance.
struct OpenCheck {
  const char* name;
  std::string message;  // "<backup>"/"<target>" stand for the full paths of the two files

  // Lets gtest print a case by its name.
  friend void PrintTo(const OpenCheck& c, std::ostream* out) { *out << c.name; }
};

class SettingsDialogCheckTest : public SettingsDialogTest, public ::testing::WithParamInterface<OpenCheck> {};

TEST_P(SettingsDialogCheckTest, RefusesToOpenWithAnErrorBox) {
  const std::string which = GetParam().name;
  const fs::path backup_xml = env.backups() / BACKUP / "VirtualDJ" / "settings.xml";
  const fs::path target_xml = env.vdj() / "settings.xml";
  // Each name removes a different file or folder. EmptyFolderText removes nothing but clears the
  // folder text after start.
  if (which == "NoBackupSettings") fs::remove(backup_xml);
  if (which == "NoTargetSettings") fs::remove(target_xml);
  if (which == "NoBackup") fs::remove_all(env.backups() / BACKUP);
  env.start();
  // Cleared after start. The expected message then names the bare "settings.xml", with no folder.
  if (which == "EmptyFolderText") env.context().vdj_folder_var->set(QString());
  QTest::mouseClick(env.find<QPushButton>("settings_open"), Qt::LeftButton);

  std::string expected = GetParam().message;
  if (const auto at = expected.find("<backup>"); at != std::string::npos)
    expected.replace(at, 8, path_text(backup_xml));
  if (const auto at = expected.find("<target>"); at != std::string::npos)
    expected.replace(at, 8, path_text(target_xml));
  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Fehler");
  EXPECT_EQ(errors[0].text, expected);
  // Gives a wrongly opened dialog time to show before checking that none is visible.
  QTest::qWait(50);
  EXPECT_TRUE(visible_dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, SettingsDialogCheckTest,
    ::testing::Values(OpenCheck{"NoBackup", "Bitte zuerst ein Backup auswählen."},
                      OpenCheck{"NoBackupSettings", "settings.xml im Backup nicht gefunden: <backup>"},
                      OpenCheck{"NoTargetSettings",
                                "settings.xml im Ziel nicht gefunden: <target>\nBitte VirtualDJ einmal starten."},
                      OpenCheck{"EmptyFolderText",
                                "settings.xml im Ziel nicht gefunden: settings.xml\nBitte VirtualDJ einmal starten."}),
    [](const ::testing::TestParamInfo<OpenCheck>& param_info) { return std::string(param_info.param.name); });

TEST_F(SettingsDialogTest, AMalformedSettingsFileShowsAnUnexpectedErrorAndNoDialog) {
  // An unclosed XML document in the target. It ends in an "Unerwarteter Fehler" box instead of the
  // checks' "Fehler".
  write_file(env.vdj() / "settings.xml", "<settings><options>");
  env.start();
  QTest::mouseClick(env.find<QPushButton>("settings_open"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([this] { return !env.prompter().of_kind("error").empty(); }));
  EXPECT_EQ(env.prompter().of_kind("error")[0].title, "Unerwarteter Fehler");
  EXPECT_TRUE(visible_dialogs().empty());
}

// The whole road: keys picked in the dialog reach the target through the next migration.
TEST_F(SettingsDialogTest, KeysPickedInTheDialogAreMergedByTheNextMigration) {
  // Every key is in the shipped catalog. The profile recommends Mappers, so the migration also
  // copies that folder.
  env.ship_catalog({"port1", "risk1", "risk2", "unk1", "vol1", "onlyA", "onlyB"});
  env.write_profiles(R"({"recommended": ["Mappers"]})");
  env.start();
  SettingsDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  // From all off, only risk2 and onlyA get switched on, which gives the "2 Keys" in the log.
  click(dialog, "settings_all_off");
  double_click_row(dialog, "risk2");
  double_click_row(dialog, "onlyA");
  double_click_row(dialog, "onlyB");  // cannot be chosen: the count is what is written
  click(dialog, "settings_apply");

  QTest::mouseClick(env.find<QPushButton>("migrate_start"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([this] { return env.context().jobs().running() == 0; }));
  const std::string pane = env.pane_text("log_migrate");
  EXPECT_NE(pane.find("settings.xml migriert: 2 Keys (manuelle Auswahl)\nMigration fertig."), std::string::npos)
      << pane;
  const std::string merged = read_file(env.vdj() / "settings.xml");
  // risk2 and onlyA take the backup's values. onlyB, port1 and risk1 keep the target's values,
  // since they were not chosen.
  EXPECT_NE(merged.find("<risk2>a3</risk2>"), std::string::npos) << merged;
  EXPECT_NE(merged.find("<onlyA>x</onlyA>"), std::string::npos);
  EXPECT_NE(merged.find("<onlyB>y</onlyB>"), std::string::npos);
  EXPECT_NE(merged.find("<port1>b1</port1>"), std::string::npos);
  EXPECT_NE(merged.find("<risk1>b2</risk1>"), std::string::npos);
  // The target's settings.xml before the merge is kept as settings.xml.bak.
  EXPECT_EQ(read_file(env.vdj() / "settings.xml.bak"), TARGET_XML);
  EXPECT_EQ(read_file(env.vdj() / "Mappers" / "file.txt"), std::string("from ") + BACKUP + "/Mappers");
  // The migration adds one backup of the target, so the chosen backup plus that one makes 2.
  const auto backups = std::distance(fs::directory_iterator(env.backups()), fs::directory_iterator());
  EXPECT_EQ(backups, 2);  // the chosen backup and the target's
}

}  // namespace
}  // namespace deckhort::test
