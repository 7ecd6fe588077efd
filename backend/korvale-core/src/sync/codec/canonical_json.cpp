#include "sync/codec/canonical_json.hpp"

#include <charconv>
#include <cstdint>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "sync/codec/cbor.hpp"

namespace korvale::sync::codec {

namespace {

constexpr int kMaxDepth = 127;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int lower_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One pass over a text that must already be in canonical form. Any doubt answers false.
class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text) : text_(text) {}

  bool run() { return value(0) && pos_ == text_.size(); }

 private:
  bool value(int depth) {
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"': {
        std::string_view ignored;
        return string(ignored, nullptr);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      if (!value(depth)) return false;
      if (pos_ >= text_.size()) return false;
      const char next = text_[pos_++];
      if (next == ']') return true;
      if (next != ',') return false;
    }
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // The previous key, unescaped: a view of the text when it had no escape, else `owned`.
    std::string previous_owned;
    std::string_view previous;
    bool first = true;
    while (true) {
      std::string_view key;
      std::string key_owned;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !string(key, &key_owned)) return false;
      if (!first && !(previous < key)) return false;  // ascending bytes, no repeats
      first = false;
      if (key.data() == key_owned.data()) {
        previous_owned = std::move(key_owned);
        previous = previous_owned;
      } else {
        previous = key;
      }
      if (pos_ >= text_.size() || text_[pos_++] != ':') return false;
      if (!value(depth)) return false;
      if (pos_ >= text_.size()) return false;
      const char next = text_[pos_++];
      if (next == '}') return true;
      if (next != ',') return false;
    }
  }

  // A string in canonical spelling. With `unescaped`, `out` receives its unescaped bytes: a view
  // of the text, or of `unescaped` when it held an escape.
  bool string(std::string_view& out, std::string* unescaped) {
    ++pos_;
    const size_t start = pos_;
    bool escaped = false;
    size_t run_start = start;
    while (true) {
      // Plain bytes up to the next quote, backslash or control character.
      const size_t run_begin = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      if (pos_ >= text_.size()) return false;
      if (!is_valid_utf8(text_.substr(run_begin, pos_ - run_begin))) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c < 0x20) return false;
      if (c == '"') {
        if (unescaped != nullptr && escaped) {
          unescaped->append(text_.substr(run_start, pos_ - run_start));
          out = *unescaped;
        } else {
          out = text_.substr(start, pos_ - start);
        }
        ++pos_;
        return true;
      }
      // A backslash: only the escapes the writer emits.
      if (unescaped != nullptr) {
        unescaped->append(text_.substr(run_start, pos_ - run_start));
      }
      escaped = true;
      if (pos_ + 1 >= text_.size()) return false;
      char decoded = 0;
      switch (text_[pos_ + 1]) {
        case '"':
          decoded = '"';
          pos_ += 2;
          break;
        case '\\':
          decoded = '\\';
          pos_ += 2;
          break;
        case 'b':
          decoded = '\b';
          pos_ += 2;
          break;
        case 't':
          decoded = '\t';
          pos_ += 2;
          break;
        case 'n':
          decoded = '\n';
          pos_ += 2;
          break;
        case 'f':
          decoded = '\f';
          pos_ += 2;
          break;
        case 'r':
          decoded = '\r';
          pos_ += 2;
          break;
        case 'u': {
          if (pos_ + 6 > text_.size() || text_[pos_ + 2] != '0' || text_[pos_ + 3] != '0') {
            return false;
          }
          const int high = lower_hex(text_[pos_ + 4]);
          const int low = lower_hex(text_[pos_ + 5]);
          if (high < 0 || low < 0) return false;
          const int value = high * 16 + low;
          if (value >= 0x20 || value == 0x08 || value == 0x09 || value == 0x0A || value == 0x0C ||
              value == 0x0D) {
            return false;
          }
          decoded = static_cast<char>(value);
          pos_ += 6;
          break;
        }
        default:
          return false;
      }
      if (unescaped != nullptr) unescaped->push_back(decoded);
      run_start = pos_;
    }
  }

  bool number() {
    const size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    const size_t integer_end = pos_;
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && is_digit(text_[pos_])) return false;  // "01"
    const std::string_view token = text_.substr(start, pos_ - start);
    if (!is_float) {
      // Integers are written in plain decimal when they fit 64 bits; "-0" reads as a float.
      const std::string_view digits =
          text_.substr(start + (negative ? 1 : 0), integer_end - start - (negative ? 1 : 0));
      if (negative && digits == "0") return false;
      uint64_t magnitude = 0;
      for (const char d : digits) {
        const auto digit = static_cast<uint64_t>(d - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
      }
      return !negative || magnitude <= (uint64_t{1} << 63);
    }
    double value = 0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size()) return false;
    std::string written;
    korvale::codec::append_json_double(written, value);
    return written == token;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool scan_is_canonical(std::string_view text) {
  return CanonicalScan(text).run();
}

PayloadForm classify_payload(std::string_view text) {
  if (scan_is_canonical(text)) return PayloadForm::Canonical;
  auto value = korvale::codec::parse_json(text);
  if (!value) return PayloadForm::NotJson;
  return korvale::codec::write_json(*value) == text ? PayloadForm::Canonical
                                                    : PayloadForm::NonCanonical;
}

std::optional<std::string> canonical_payload(std::string_view text) {
  if (scan_is_canonical(text)) return std::string(text);
  auto value = korvale::codec::parse_json(text);
  if (!value) return std::nullopt;
  return korvale::codec::write_json(*value);
}

}  // namespace korvale::sync::codec
