#include "sync/codec/cbor.hpp"

namespace korvale::sync::codec {

size_t head_size(uint64_t argument) {
  if (argument < 24) return 1;
  if (argument <= 0xFF) return 2;
  if (argument <= 0xFFFF) return 3;
  if (argument <= 0xFFFFFFFF) return 5;
  return 9;
}

void CborWriter::head(Major major, uint64_t argument) {
  const auto type = static_cast<uint8_t>(static_cast<uint8_t>(major) << 5);
  if (argument < 24) {
    out_.push_back(static_cast<uint8_t>(type | argument));
    return;
  }
  int bytes = 8;
  uint8_t info = 27;
  if (argument <= 0xFF) {
    bytes = 1;
    info = 24;
  } else if (argument <= 0xFFFF) {
    bytes = 2;
    info = 25;
  } else if (argument <= 0xFFFFFFFF) {
    bytes = 4;
    info = 26;
  }
  out_.push_back(static_cast<uint8_t>(type | info));
  for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(argument >> (8 * i)));
}

void CborWriter::byte_string(std::span<const uint8_t> bytes) {
  head(Major::Bytes, bytes.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void CborWriter::text_string(std::string_view text) {
  head(Major::Text, text.size());
  out_.insert(out_.end(), text.begin(), text.end());
}

std::optional<CborReader::Head> CborReader::peek_head() const {
  if (pos_ >= input_.size()) return std::nullopt;
  const uint8_t initial = input_[pos_];
  Head head;
  head.major = static_cast<Major>(initial >> 5);
  const uint8_t info = initial & 31;
  if (info < 24) {
    head.argument = info;
    head.size = 1;
    return head;
  }
  if (info == 31) {
    head.indefinite = true;
    head.size = 1;
    return head;
  }
  if (info > 27) return std::nullopt;  // reserved
  const size_t bytes = size_t{1} << (info - 24);
  if (input_.size() - pos_ - 1 < bytes) return std::nullopt;
  uint64_t argument = 0;
  for (size_t i = 0; i < bytes; ++i) argument = (argument << 8) | input_[pos_ + 1 + i];
  head.argument = argument;
  head.size = 1 + bytes;
  head.minimal = head_size(argument) == head.size;
  return head;
}

void CborReader::consume(const Head& head) {
  pos_ += head.size;
  if (!head.minimal) noncanonical_ = true;
}

std::optional<uint64_t> CborReader::read_unsigned(uint64_t largest) {
  const auto head = peek_head();
  if (!head || head->major != Major::Unsigned || head->indefinite || head->argument > largest) {
    return std::nullopt;
  }
  consume(*head);
  return head->argument;
}

std::optional<uint64_t> CborReader::read_map_head() {
  const auto head = peek_head();
  if (!head || head->major != Major::Map || head->indefinite) return std::nullopt;
  consume(*head);
  return head->argument;
}

std::optional<std::span<const uint8_t>> CborReader::read_string(Major major) {
  const auto head = peek_head();
  if (!head || head->major != major || head->indefinite) return std::nullopt;
  if (input_.size() - pos_ - head->size < head->argument) return std::nullopt;
  const auto body = input_.subspan(pos_ + head->size, static_cast<size_t>(head->argument));
  consume(*head);
  pos_ += body.size();
  return body;
}

std::optional<std::span<const uint8_t>> CborReader::read_bytes() {
  return read_string(Major::Bytes);
}

std::optional<std::string_view> CborReader::read_text() {
  const size_t start = pos_;
  const bool was_noncanonical = noncanonical_;
  const auto body = read_string(Major::Text);
  if (!body) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  if (!is_valid_utf8(text)) {
    pos_ = start;
    noncanonical_ = was_noncanonical;
    return std::nullopt;
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time where possible.
    while (i + 8 <= n) {
      uint64_t word;
      __builtin_memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const auto continuation = [&](size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
    if (lead < 0xC2) return false;
    if (lead < 0xE0) {
      if (!continuation(i + 1)) return false;
      i += 2;
      continue;
    }
    if (lead < 0xF0) {
      if (i + 2 >= n) return false;
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      if (p[i + 1] < low || p[i + 1] > high || !continuation(i + 2)) return false;
      i += 3;
      continue;
    }
    if (lead < 0xF5) {
      if (i + 3 >= n) return false;
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (p[i + 1] < low || p[i + 1] > high || !continuation(i + 2) || !continuation(i + 3)) {
        return false;
      }
      i += 4;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace korvale::sync::codec
