#include "resource_key.hpp"

#include "mdict_reader.hpp"
#include "mdict_text.hpp"

namespace korvale::mdict {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Yields the normalised form of a key one byte at a time.
class NormalizedBytes {
 public:
  explicit NormalizedBytes(std::string_view key) : key_(key) {
    while (position_ < key_.size() && is_separator(key_[position_])) ++position_;
  }
  // The next byte, or -1 at the end.
  int next() {
    if (!root_emitted_) {
      root_emitted_ = true;
      return '\\';
    }
    if (position_ >= key_.size()) return -1;
    const char c = key_[position_++];
    if (c == '/') return '\\';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return static_cast<unsigned char>(c);
  }

 private:
  std::string_view key_;
  size_t position_ = 0;
  bool root_emitted_ = false;
};

}  // namespace

std::string normalize_resource_key(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 1);
  NormalizedBytes bytes(key);
  for (int c = bytes.next(); c >= 0; c = bytes.next()) out.push_back(static_cast<char>(c));
  return out;
}

int compare_resource_keys(std::string_view a, std::string_view b) {
  NormalizedBytes left(a), right(b);
  for (;;) {
    const int x = left.next();
    const int y = right.next();
    if (x != y) return x < y ? -1 : 1;
    if (x < 0) return 0;
  }
}

MdictResult<std::string> check_resource_key(std::string_view key) {
  if (key.size() > kMaxResourceKeyBytes) return fail(MdictError::invalid_resource_key("length"));
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return fail(MdictError::invalid_resource_key("syntax"));
  }
  if (utf8_lossy(key) != key) return fail(MdictError::invalid_resource_key("syntax"));

  std::string normalized = normalize_resource_key(key);
  if (normalized.size() == 1) return fail(MdictError::invalid_resource_key("empty path"));
  size_t depth = 0;
  size_t start = 1;
  for (;;) {
    const size_t end = std::min(normalized.find('\\', start), normalized.size());
    const std::string_view segment = std::string_view(normalized).substr(start, end - start);
    if (++depth > kMaxResourceKeyDepth) return fail(MdictError::invalid_resource_key("path depth"));
    if (segment.empty() || segment == "." || segment == "..") {
      return fail(MdictError::invalid_resource_key("path segment"));
    }
    if (end == normalized.size()) break;
    start = end + 1;
  }
  return normalized;
}

}  // namespace korvale::mdict
