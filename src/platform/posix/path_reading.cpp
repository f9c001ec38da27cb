// Search paths as text (path_reading.h): directory texts, their names, and
// the reading of one path after another.
#include "platform/posix/path_reading.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace vek::posix {
namespace {

constexpr uint64_t kHashStart = 14695981039346656037ULL;  // FNV-1a
constexpr uint64_t kHashFactor = 1099511628211ULL;

uint64_t hash_more(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kHashFactor;
  return hash;
}

}  // namespace

std::string_view DirectoryName::view() const {
  if (lent_from != nullptr) return std::string_view(lent_from->text).substr(0, lent_length);
  return text;
}

bool DirectoryText::begins_with(const DirectoryName& name) const {
  std::size_t k = name.components;
  if (k >= ends.size() || name.hash != hashes[k]) return false;
  // Lent from this very text: its first bytes have stayed those of the
  // name.
  if (name.lent_from == this) return name.lent_length == ends[k];
  std::string_view own = name.view();
  return own.size() == ends[k] && std::memcmp(own.data(), text.data(), own.size()) == 0;
}

void DirectoryText::leading(std::size_t components, DirectoryName* name) const {
  name->text.assign(text, 0, ends[components]);
  name->components = components;
  name->hash = hashes[components];
  name->lent_from = nullptr;
}

void DirectoryText::start(bool absolute) {
  text.assign(absolute ? "/" : "./");
  ends.assign(1, text.size());
  hashes.assign(1, hash_more(kHashStart, text));
}

void DirectoryText::keep(std::size_t count) {
  text.resize(ends[count]);
  ends.resize(count + 1);
  hashes.resize(count + 1);
}

void DirectoryText::append(std::string_view component) {
  // A "\" is a byte only of a found name, which is written so again.
  std::size_t from = text.size();
  if (component.find('\\') == std::string_view::npos) text.append(component);
  else append_found_name(&text, component);
  text.push_back('/');
  hashes.push_back(hash_more(hashes.back(), std::string_view(text).substr(from)));
  ends.push_back(text.size());
}

void build_directory_text(const host::SearchPath& path, DirectoryText* out) {
  out->start(path.absolute);
  for (std::string_view component : path.directories) out->append(component);
}

namespace {

// How many leading bytes two texts share, compared a word at a time.
std::size_t common_length(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

void PathReading::read(std::string_view pattern) {
  // The directories of the latest path that this one repeats, with the
  // byte that ended each.
  std::size_t same = common_length(raw_, pattern);
  std::size_t kept = ends_.size();
  while (kept > 0 && ends_[kept - 1].at > same) --kept;
  const char* before = raw_.data();
  raw_.resize(same);
  raw_.append(pattern.substr(same));
  path_.directories.resize(kept);
  ends_.resize(kept);
  if (raw_.data() != before) {
    for (std::string_view& directory : path_.directories)
      directory = std::string_view(raw_.data() + (directory.data() - before), directory.size());
  }
  host::ReadPoint from;
  if (kept == 0) {
    from = host::first_component(raw_);
    path_.on_this_drive = from.at != 2 || lower(raw_[0]) == 'c';
    path_.absolute = raw_.size() > from.at && is_path_separator(raw_[from.at]);
    keep_lent(0);
    text_.start(path_.absolute);
  } else {
    from = ends_[kept - 1];
    keep_components(std::min(kept, text_.components()));
  }
  host::read_components(raw_, from, &path_, &ends_);
  // The last of the directories taken over may now be the last component.
  if (text_.components() > path_.directories.size()) keep_components(path_.directories.size());
  for (std::size_t k = text_.components(); k < path_.directories.size(); ++k)
    text_.append(path_.directories[k]);
}

void PathReading::lend(std::size_t components, DirectoryName* name) {
  std::size_t length = text_.ends[components];
  auto at =
      std::upper_bound(lent_.begin(), lent_.end(), length,
                       [](std::size_t n, const DirectoryName* l) { return n < l->lent_length; });
  lent_.insert(at, name);  // first: it may find no memory
  name->text.clear();
  name->components = components;
  name->hash = text_.hashes[components];
  name->lent_from = &text_;
  name->lent_length = length;
}

void PathReading::forget() {
  raw_.clear();
  ends_.clear();
  path_.directories.clear();
}

void PathReading::take_back(DirectoryName* name) {
  if (name->lent_from != &text_) return;
  name->lent_from = nullptr;
  for (auto it = lent_.end(); it != lent_.begin();) {
    if (*--it != name) continue;
    lent_.erase(it);
    return;
  }
}

void PathReading::keep_lent(std::size_t length) {
  while (!lent_.empty() && lent_.back()->lent_length > length) {
    DirectoryName* name = lent_.back();
    name->text.assign(text_.text, 0, name->lent_length);
    name->lent_from = nullptr;
    lent_.pop_back();
  }
}

void PathReading::keep_components(std::size_t count) {
  if (count < text_.components()) keep_lent(text_.ends[count]);
  text_.keep(count);
}

}  // namespace vek::posix
