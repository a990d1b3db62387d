#include "deckhort/platform/written_items_flush.h"

#include <utility>

#include "deckhort/platform/durable.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

WrittenItems::WrittenItems(fs::path root, std::vector<fs::path> holders)
    : root_(std::move(root)), holders_(std::move(holders)) {}

bool WrittenItems::flushes_one_by_one() const { return !too_many_ || !can_flush_file_system(); }

void WrittenItems::note_file(const fs::path& file) {
  if (too_many_) return;
  files_.push_back(file);
  give_up_when_too_many();
}

void WrittenItems::note_folder(NativeView relative) {
  if (too_many_) return;
  root_filled_ = true;
  // A folder already noted brought the folders above it along.
  for (NativeView folder = relative; !folder.empty() && folders_.emplace(folder).second;) {
    const std::size_t separator = folder.rfind(fs::path::preferred_separator);
    folder = separator == NativeView::npos ? NativeView() : folder.substr(0, separator);
  }
  give_up_when_too_many();
}

void WrittenItems::give_up_when_too_many() {
  // Where the file system is flushed as a whole, the items need not be kept any more.
  if (count() <= FLUSHED_ONE_BY_ONE || !can_flush_file_system()) return;
  too_many_ = true;
  files_ = {};
  folders_ = {};
}

std::error_code WrittenItems::flush_each() const {
  for (const fs::path& file : files_) {
    if (std::error_code error = flush_file(file)) return error;
  }
  for (const NativeString& folder : folders_) {
    if (std::error_code error = flush_folder(root_ / folder)) return error;
  }
  if (root_filled_) {
    if (std::error_code error = flush_folder(root_)) return error;
  }
  for (const fs::path& holder : holders_) {
    if (std::error_code error = flush_folder(holder)) return error;
  }
  return {};
}

std::error_code WrittenItems::flush() const {
  if (!flushes_one_by_one()) return flush_file_system(root_);
  const std::error_code error = flush_each();
  // A file the run may not open again (written without read permission) is left to syncfs.
  if (error == std::errc::permission_denied && can_flush_file_system()) return flush_file_system(root_);
  return error;
}

}  // namespace deckhort::platform
