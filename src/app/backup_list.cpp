#include "app/backup_list.h"

#include <algorithm>
#include <system_error>

#include "app/qt_text.h"
#include "deckhort/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// Backup names compare by code point; Windows compares them without regard to letter case.
std::string sort_key(const fs::path& path) {
#ifdef _WIN32
  return utf8(qt_text(path_text(path.filename())).toLower());
#else
  return path_text(path.filename());
#endif
}

}  // namespace

std::vector<fs::path> list_backups(const fs::path& backups_dir) {
  std::vector<fs::path> backups;
  std::error_code ec;
  fs::directory_iterator it(backups_dir, ec);
  if (ec) return backups;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = path_text(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;  // follows links: a link to a folder counts
    backups.push_back(it->path());
  }
  std::sort(backups.begin(), backups.end(),
            [](const fs::path& a, const fs::path& b) { return sort_key(a) > sort_key(b); });
  return backups;
}

BackupList::BackupList(fs::path backups_dir, QObject* parent)
    : QAbstractListModel(parent), backups_dir_(std::move(backups_dir)) {}

void BackupList::refresh() {
  beginResetModel();
  names_.clear();
  for (const auto& folder : list_backups(backups_dir_)) names_.push_back(path_text(folder.filename()));
  endResetModel();
}

std::string BackupList::name_at(int row) const {
  return row >= 0 && row < rowCount() ? names_[static_cast<std::size_t>(row)] : std::string();
}

int BackupList::row_of(const std::string& name) const {
  const auto found = std::find(names_.begin(), names_.end(), name);
  return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

std::optional<std::string> BackupList::preferred() const {
  if (names_.empty()) return std::nullopt;
  return names_.front();
}

int BackupList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QVariant BackupList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const std::string& name = names_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) return qt_shown(name);
  if (role == NameRole) return qt_text(name);
  return {};
}

}  // namespace deckhort::app
