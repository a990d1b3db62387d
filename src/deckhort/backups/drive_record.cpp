/*
 * Converts the `drives` list of a backup record to and from JSON. Writing emits one object per
 * drive in a fixed key order: an empty letter, mount or carried_from becomes null, from_this_run
 * is derived, and hashes are written only when there are some. Reading turns missing or null keys
 * into empty text or zero, so older records without a field still load. A list or entry of the
 * wrong JSON type throws Error, while a wrong value type inside an entry throws from nlohmann's
 * get.
 */
#include "deckhort/backups/drive_record.h"

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// An empty value is written as null, and text_of reads null back as empty, so the two round-trip.
nlohmann::ordered_json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(displayable(text));
}

std::string text_of(const nlohmann::json& entry, const char* name) {
  const auto found = entry.find(name);
  return found == entry.end() || found->is_null() ? std::string() : found->get<std::string>();
}

// A missing or null number reads as 0.
std::int64_t number_of(const nlohmann::json& entry, const char* name) {
  const auto found = entry.find(name);
  return found == entry.end() || found->is_null() ? 0 : found->get<std::int64_t>();
}

}  // namespace

nlohmann::ordered_json drive_records_json(const std::vector<DriveCopyRecord>& drives) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DriveCopyRecord& drive : drives) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["id"] = displayable(drive.id);
    entry["label"] = displayable(drive.label);
    entry["letter"] = text_or_null(drive.letter);
    entry["mount"] = text_or_null(drive.mount);
    entry["folder"] = displayable(drive.folder);
    entry["songs"] = drive.songs;
    entry["bytes"] = drive.bytes;
    // from_this_run is written for readers of the file only: parsing ignores it and derives it
    // again from carried_from.
    entry["from_this_run"] = drive.from_this_run();
    entry["carried_from"] = text_or_null(drive.carried_from);
    if (!drive.hashes.empty()) {
      nlohmann::ordered_json hashes = nlohmann::ordered_json::object();
      // Filling the ordered object's underlying vector directly keeps the hashes in the record's
      // order and skips a key lookup per member.
      auto& members = hashes.get_ref<nlohmann::ordered_json::object_t&>();
      members.reserve(drive.hashes.size());
      for (const auto& [relative, digest] : drive.hashes) members.emplace_back(displayable(relative), digest);
      entry["hashes"] = std::move(hashes);
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<DriveCopyRecord> parse_drive_records(const nlohmann::json& drives) {
  if (!drives.is_array()) throw Error("Backup-Metadaten haben einen Wert des falschen Typs.");
  std::vector<DriveCopyRecord> records;
  for (const auto& entry : drives) {
    if (!entry.is_object()) throw Error("Backup-Metadaten haben einen Wert des falschen Typs.");
    DriveCopyRecord drive;
    drive.id = text_of(entry, "id");
    drive.label = text_of(entry, "label");
    drive.letter = text_of(entry, "letter");
    drive.mount = text_of(entry, "mount");
    drive.folder = text_of(entry, "folder");
    drive.songs = number_of(entry, "songs");
    drive.bytes = number_of(entry, "bytes");
    drive.carried_from = text_of(entry, "carried_from");
    // The input is a plain nlohmann::json, whose objects are kept sorted by key, so the parsed
    // hashes come back in key order rather than in file order.
    if (const auto hashes = entry.find("hashes"); hashes != entry.end() && !hashes->is_null()) {
      for (const auto& [relative, digest] : hashes->items())
        drive.hashes.emplace_back(relative, digest.get<std::string>());
    }
    records.push_back(std::move(drive));
  }
  return records;
}

}  // namespace deckhort
