#include "deckhort/platform/written_items_flush.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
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
  struct Item {
    const fs::path* path;
    bool folder;
  };
  std::vector<Item> items;
  items.reserve(count() + holders_.size() + 1);
  for (const fs::path& file : files_) items.push_back({&file, false});
  std::vector<fs::path> folders;
  folders.reserve(folders_.size() + 1);
  for (const NativeString& folder : folders_) folders.push_back(root_ / folder);
  if (root_filled_) folders.push_back(root_);
  for (const fs::path& folder : folders) items.push_back({&folder, true});
  for (const fs::path& holder : holders_) items.push_back({&holder, true});

  // The flushes go out side by side: the disk then answers many with one write of its cache,
  // where one after another each waits for a round trip of its own (and behind whatever other
  // programs are writing meanwhile).
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::error_code failure;
  const auto flush_items = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++) {
      const std::error_code error = items[i].folder ? flush_folder(*items[i].path) : flush_file(*items[i].path);
      if (!error) continue;
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = error;
    }
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(FLUSHING_THREADS, items.size()) - (items.empty() ? 0 : 1);
  try {
    while (threads.size() < wanted) threads.emplace_back(flush_items);
  } catch (const std::system_error&) {
    // No further thread could start: the ones that did and this one do the rest.
  }
  flush_items();
  for (std::thread& thread : threads) thread.join();
  return failure;
}

std::error_code WrittenItems::flush() const {
  if (!flushes_one_by_one()) return flush_file_system(root_);
  const std::error_code error = flush_each();
  // A file the run may not open again (written without read permission) is left to syncfs.
  if (error == std::errc::permission_denied && can_flush_file_system()) return flush_file_system(root_);
  return error;
}

}  // namespace deckhort::platform
