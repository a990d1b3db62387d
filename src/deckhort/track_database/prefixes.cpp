/*
 * Builds a tree of the folders that songs with an absolute local path lie in, then cuts it into
 * the rows a user maps to new places. list_prefixes passes each such song's path to
 * FolderTree::add, which counts the song on its folder's node. It then calls groups once, which
 * sums the counts upward and picks the rows. Nodes live in one vector and refer to each other by
 * index, and a child is always created after its parent. moved_prefixes runs each row's prefix
 * through a PathRemapper built from the rules.
 */
#include "deckhort/track_database/prefixes.h"

#include <algorithm>
#include <unordered_map>

namespace deckhort {

namespace {

// A tree of folders; node 0 stands above the roots of every system.
class FolderTree {
 public:
  // Node 0 is the common top with empty text; each root (a drive, "\\" or "/") becomes one of its
  // children.
  FolderTree() { nodes_.emplace_back(); }

  void add(const std::string& path) {
    const PathRoot root = path_root(path);
    std::size_t folder_end = path.size();
    while (folder_end > root.size && !is_separator(root.style, path[folder_end - 1])) --folder_end;
    if (folder_end < root.size) folder_end = root.size;
    // Songs of one folder usually follow each other: skip the walk for them.
    const std::string_view folder = std::string_view(path).substr(0, folder_end);
    // The comparison is byte for byte, so the same folder written in another case walks again, but
    // walk's keys still lead it to the same node.
    if (folder != last_folder_) {
      last_folder_ = std::string(folder);
      last_node_ = walk(path, root, folder_end);
    }
    ++nodes_[last_node_].direct;
  }

  std::vector<PrefixGroup> groups() {
    // Walking indices downward works because a child's index is always above its parent's, so a
    // child's total is complete before it is added to its parent.
    for (std::size_t i = nodes_.size(); i-- > 1;) nodes_[nodes_[i].parent].total += nodes_[i].total + nodes_[i].direct;
    // parting is the deepest folder holding all songs. It stays 0 when the songs lie on more than
    // one root, or when there are no songs, which gives no groups.
    std::size_t parting = narrowed(0);
    std::vector<PrefixGroup> out;
    // The common folder gets a row for the songs lying directly in it, or for all songs when it
    // has no sub-folders.
    if (parting != 0 && (nodes_[parting].direct > 0 || nodes_[parting].children.empty())) {
      out.push_back(group(parting, nodes_[parting].direct));
    }
    for (std::size_t child : nodes_[parting].children) {
      const std::size_t node = narrowed(child);
      // Narrowing only passes folders with one child and no direct songs, so the narrowed node's
      // total plus direct equals the child's count.
      out.push_back(group(node, nodes_[node].total + nodes_[node].direct));
    }
    std::sort(out.begin(), out.end(), [](const PrefixGroup& a, const PrefixGroup& b) {
      return a.songs != b.songs ? a.songs > b.songs : a.prefix < b.prefix;
    });
    return out;
  }

 private:
  struct Node {
    std::string text;
    std::size_t parent = 0;
    std::int64_t direct = 0;
    std::int64_t total = 0;  // songs below, without `direct`
    PathStyle style = PathStyle::other;
    std::vector<std::size_t> children;
    std::unordered_map<std::string, std::size_t> by_key;
  };

  // A Windows child is looked up by its folded key, so "Music" and "MUSIC" share one node. A new
  // node takes its text from the path that first reaches it.
  std::size_t child(std::size_t parent, std::string key, std::string_view text, PathStyle style) {
    const auto found = nodes_[parent].by_key.find(key);
    if (found != nodes_[parent].by_key.end()) return found->second;
    const std::size_t index = nodes_.size();
    Node& node = nodes_.emplace_back();
    node.text = nodes_[parent].text + std::string(text);
    node.parent = parent;
    node.style = style;
    nodes_[parent].children.push_back(index);
    nodes_[parent].by_key.emplace(std::move(key), index);
    return index;
  }

  std::size_t walk(std::string_view path, PathRoot root, std::size_t folder_end) {
    const std::string_view root_text = path.substr(0, root.size);
    std::size_t node = child(0, path_key(root_text), root_text, root.style);
    SegmentCursor cursor(path.substr(0, folder_end), root);
    for (std::string_view segment; cursor.next(segment);) {
      // Every folder segment is followed by a separator: the text keeps it.
      const std::string_view text(segment.data(), segment.size() + 1);
      node = child(node, segment_key(root.style, segment), text, root.style);
    }
    return node;
  }

  // Goes down while a folder holds nothing but one sub-folder.
  std::size_t narrowed(std::size_t node) const {
    while (nodes_[node].children.size() == 1 && nodes_[node].direct == 0) node = nodes_[node].children.front();
    return node;
  }

  PrefixGroup group(std::size_t node, std::int64_t songs) const {
    const Node& n = nodes_[node];
    // A root text without a trailing separator, such as "C:", reports '\\'.
    const char last = n.text.empty() ? '\\' : n.text.back();
    return PrefixGroup{n.text, songs, n.style, is_separator(n.style, last) ? last : '\\'};
  }

  std::vector<Node> nodes_;
  std::string last_folder_;
  std::size_t last_node_ = 0;
};

}  // namespace

PrefixListing list_prefixes(const TrackDatabase& database) {
  FolderTree tree;
  PrefixListing listing;
  for (const TrackSong& song : database.songs) {
    ++listing.songs;
    // Songs are counted before the skip, so songs minus without_local_path is the number placed in
    // the tree.
    if (!song.has_path || path_root(song.path).style == PathStyle::other) {
      ++listing.without_local_path;
      continue;
    }
    tree.add(song.path);
  }
  listing.groups = tree.groups();
  return listing;
}

std::vector<std::string> moved_prefixes(const PrefixListing& listing, const std::vector<RemapRule>& rules) {
  const PathRemapper remapper(rules);
  std::vector<std::string> moved;
  moved.reserve(listing.groups.size());
  for (const PrefixGroup& group : listing.groups) {
    const auto remapped = remapper.remap(group.prefix);
    // Example: "C:\Users\DJ\Music\House\" under rule "C:\Users\DJ\Music" -> "/Users/dj/Music"
    // gives "/Users/dj/Music/House/". The prefix "C:\Users\DJ\Music\" itself has an empty rest and
    // gives "/Users/dj/Music" as the rule writes it.
    moved.push_back(remapped ? remapped->path : std::string());
  }
  return moved;
}

}  // namespace deckhort
