#include "codec/json_reader.hpp"

#include <charconv>
#include <cmath>

namespace korvale::codec {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Byte length of the UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF), or 0 when it is not one.
size_t utf8_sequence_length(const unsigned char* p, size_t available) {
  const unsigned char lead = p[0];
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return available >= 2 && is_continuation(p[1]) ? 2 : 0;
  if (lead < 0xF0) {
    if (available < 3) return 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && is_continuation(p[2]) ? 3 : 0;
  }
  if (lead < 0xF5) {
    if (available < 4) return 0;
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && is_continuation(p[2]) && is_continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number that from_chars found out of range is too large (rather than too small):
// the decimal exponent of its first significant digit decides.
bool overflows(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  const size_t e_pos = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e_pos);
  long exponent = 0;
  if (e_pos != std::string_view::npos) {
    std::string_view digits = number.substr(e_pos + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (char c : digits) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 100000) break;  // far beyond either bound already
    }
    if (negative) exponent = -exponent;
  }
  // The decimal exponent of the first significant digit: positive means too large.
  const size_t dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  const size_t first_whole = whole.find_first_not_of('0');
  if (first_whole != std::string_view::npos) {
    return exponent + static_cast<long>(whole.size() - first_whole) > 0;
  }
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  const size_t first_fraction = fraction.find_first_not_of('0');
  return first_fraction != std::string_view::npos &&
         exponent - static_cast<long>(first_fraction) > 0;
}

}  // namespace

Decoded<nlohmann::json> parse_json(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return value;
}

DecodeError JsonReader::error(DecodeErrorKind kind, std::string message) const {
  size_t line = 1;
  size_t line_start = 0;
  const size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(end - line_start + 1);
  return DecodeError{kind, std::move(message)};
}

void JsonReader::skip_blanks() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

Decoded<JsonReader::Token> JsonReader::peek() {
  skip_blanks();
  if (pos_ >= text_.size())
    return fail(DecodeErrorKind::MalformedText, "EOF while parsing a value");
  switch (text_[pos_]) {
    case '{':
      return Token::Object;
    case '[':
      return Token::Array;
    case '"':
      return Token::String;
    case 't':
      return Token::True;
    case 'f':
      return Token::False;
    case 'n':
      return Token::Null;
    case '-':
      return Token::Number;
    default:
      if (is_digit(text_[pos_])) return Token::Number;
      return fail(DecodeErrorKind::MalformedText, "expected value");
  }
}

std::string JsonReader::describe_next() {
  const auto token = peek();
  if (!token) return "end of input";
  switch (*token) {
    case Token::Object:
      return "map";
    case Token::Array:
      return "sequence";
    case Token::String:
      return "string";
    case Token::True:
      return "boolean `true`";
    case Token::False:
      return "boolean `false`";
    case Token::Null:
      return "null";
    case Token::Number: {
      size_t end = pos_ + 1;
      while (end < text_.size() &&
             (is_digit(text_[end]) || text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E' ||
              text_[end] == '+' || text_[end] == '-')) {
        ++end;
      }
      if (end - pos_ > 40) end = pos_ + 40;
      return "number `" + std::string(text_.substr(pos_, end - pos_)) + "`";
    }
  }
  return "value";
}

DecodeStatus JsonReader::expect_literal(std::string_view literal) {
  if (text_.substr(pos_, literal.size()) != literal) {
    return fail(DecodeErrorKind::MalformedText, "expected ident");
  }
  pos_ += literal.size();
  return {};
}

DecodeStatus JsonReader::enter() {
  if (depth_ >= kMaxDepth) return fail(DecodeErrorKind::MalformedText, "recursion limit exceeded");
  ++depth_;
  ++pos_;
  after_open_ = true;
  return {};
}

DecodeStatus JsonReader::begin_object() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::Object) {
    return fail(DecodeErrorKind::WrongType,
                "invalid type: " + describe_next() + ", expected a map");
  }
  return enter();
}

DecodeStatus JsonReader::begin_array() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::Array) {
    return fail(DecodeErrorKind::WrongType,
                "invalid type: " + describe_next() + ", expected a sequence");
  }
  return enter();
}

Decoded<std::optional<std::string_view>> JsonReader::next_key() {
  skip_blanks();
  if (pos_ >= text_.size())
    return fail(DecodeErrorKind::MalformedText, "EOF while parsing an object");
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    --depth_;
    after_open_ = false;
    return std::optional<std::string_view>();
  }
  if (after_open_) {
    after_open_ = false;
  } else {
    if (c != ',') return fail(DecodeErrorKind::MalformedText, "expected `,` or `}`");
    ++pos_;
    skip_blanks();
    if (pos_ >= text_.size()) {
      return fail(DecodeErrorKind::MalformedText, "EOF while parsing an object");
    }
    c = text_[pos_];
    if (c == '}') return fail(DecodeErrorKind::MalformedText, "trailing comma");
  }
  if (c != '"') return fail(DecodeErrorKind::MalformedText, "key must be a string");
  auto key = lex_string();
  if (!key) return std::unexpected(key.error());
  skip_blanks();
  if (pos_ >= text_.size() || text_[pos_] != ':') {
    return fail(DecodeErrorKind::MalformedText, "expected `:`");
  }
  ++pos_;
  return std::optional<std::string_view>(*key);
}

Decoded<bool> JsonReader::next_element() {
  skip_blanks();
  if (pos_ >= text_.size()) return fail(DecodeErrorKind::MalformedText, "EOF while parsing a list");
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    --depth_;
    after_open_ = false;
    return false;
  }
  if (after_open_) {
    after_open_ = false;
    return true;
  }
  if (c != ',') return fail(DecodeErrorKind::MalformedText, "expected `,` or `]`");
  ++pos_;
  skip_blanks();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    return fail(DecodeErrorKind::MalformedText, "trailing comma");
  }
  return true;
}

Decoded<std::string_view> JsonReader::lex_string() {
  ++pos_;  // the opening quotation mark
  const size_t start = pos_;
  size_t run = start;  // first byte not yet copied into scratch_ once an escape was met
  bool copied = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  while (true) {
    if (pos_ >= text_.size())
      return fail(DecodeErrorKind::MalformedText, "EOF while parsing a string");
    const unsigned char c = bytes[pos_];
    if (c == '"') {
      if (!copied) {
        const auto view = text_.substr(start, pos_ - start);
        ++pos_;
        return view;
      }
      scratch_.append(text_.data() + run, pos_ - run);
      ++pos_;
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.assign(text_.data() + start, pos_ - start);
        copied = true;
      } else {
        scratch_.append(text_.data() + run, pos_ - run);
      }
      ++pos_;
      if (auto escaped = decode_escape(scratch_); !escaped) return std::unexpected(escaped.error());
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      return fail(DecodeErrorKind::MalformedText,
                  "control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    const size_t length = utf8_sequence_length(bytes + pos_, text_.size() - pos_);
    if (length == 0) return fail(DecodeErrorKind::MalformedText, "invalid unicode in string");
    pos_ += length;
  }
}

DecodeStatus JsonReader::decode_escape(std::string& out) {
  if (pos_ >= text_.size())
    return fail(DecodeErrorKind::MalformedText, "EOF while parsing a string");
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out.push_back('"');
      return {};
    case '\\':
      out.push_back('\\');
      return {};
    case '/':
      out.push_back('/');
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return fail(DecodeErrorKind::MalformedText, "invalid escape");
  }
  auto read_hex4 = [this]() -> int32_t {
    if (text_.size() - pos_ < 4) return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[pos_ + i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    pos_ += 4;
    return value;
  };
  const int32_t unit = read_hex4();
  if (unit < 0) return fail(DecodeErrorKind::MalformedText, "invalid escape");
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return fail(DecodeErrorKind::MalformedText, "lone trailing surrogate in hex escape");
  }
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(out, static_cast<uint32_t>(unit));
    return {};
  }
  if (text_.substr(pos_, 2) != "\\u") {
    return fail(DecodeErrorKind::MalformedText, "lone leading surrogate in hex escape");
  }
  pos_ += 2;
  const int32_t low = read_hex4();
  if (low < 0xDC00 || low > 0xDFFF) {
    return fail(DecodeErrorKind::MalformedText, "lone leading surrogate in hex escape");
  }
  append_utf8(out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                       (static_cast<uint32_t>(low) - 0xDC00));
  return {};
}

Decoded<std::string_view> JsonReader::read_string() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::String) {
    return fail(DecodeErrorKind::WrongType,
                "invalid type: " + describe_next() + ", expected a string");
  }
  return lex_string();
}

DecodeStatus JsonReader::read_string_into(std::string& out) {
  auto text = read_string();
  if (!text) return std::unexpected(text.error());
  out.assign(text->data(), text->size());
  return {};
}

Decoded<JsonReader::Number> JsonReader::read_number() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::Number) {
    return fail(DecodeErrorKind::WrongType,
                "invalid type: " + describe_next() + ", expected a number");
  }
  const size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
    return fail(DecodeErrorKind::MalformedText, "invalid number");
  }
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) {
      return fail(DecodeErrorKind::MalformedText, "invalid number");
    }
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  const size_t integer_end = pos_;
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
      return fail(DecodeErrorKind::MalformedText, "invalid number");
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) {
      return fail(DecodeErrorKind::MalformedText, "invalid number");
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }

  Number number;
  if (!is_float) {
    const size_t digits_start = start + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    bool overflow = false;
    for (size_t i = digits_start; i < integer_end; ++i) {
      const auto digit = static_cast<uint64_t>(text_[i] - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    if (!overflow && !negative) {
      number.kind = Number::Kind::Unsigned;
      number.u = magnitude;
      return number;
    }
    // "-0" is a float, so a negative zero never reads as an integer.
    if (!overflow && magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
      number.kind = Number::Kind::Signed;
      number.i = magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
      return number;
    }
  }
  number.kind = Number::Kind::Float;
  const std::string_view lexeme = text_.substr(start, pos_ - start);
  const auto result = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), number.f);
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(lexeme)) {
      pos_ = start;
      return fail(DecodeErrorKind::NumberOutOfRange, "number out of range");
    }
    number.f = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != lexeme.data() + lexeme.size()) {
    pos_ = start;
    return fail(DecodeErrorKind::MalformedText, "invalid number");
  }
  return number;
}

Decoded<bool> JsonReader::read_bool() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token == Token::True) {
    if (auto ok = expect_literal("true"); !ok) return std::unexpected(ok.error());
    return true;
  }
  if (*token == Token::False) {
    if (auto ok = expect_literal("false"); !ok) return std::unexpected(ok.error());
    return false;
  }
  return fail(DecodeErrorKind::WrongType,
              "invalid type: " + describe_next() + ", expected a boolean");
}

DecodeStatus JsonReader::read_null() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::Null) {
    return fail(DecodeErrorKind::WrongType, "invalid type: " + describe_next() + ", expected null");
  }
  return expect_literal("null");
}

DecodeStatus JsonReader::skip_value() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  switch (*token) {
    case Token::Object: {
      if (auto ok = enter(); !ok) return ok;
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
    case Token::Array: {
      if (auto ok = enter(); !ok) return ok;
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto ok = skip_value(); !ok) return ok;
      }
    }
    case Token::String: {
      auto text = lex_string();
      if (!text) return std::unexpected(text.error());
      return {};
    }
    case Token::Number: {
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      return {};
    }
    case Token::True:
      return expect_literal("true");
    case Token::False:
      return expect_literal("false");
    case Token::Null:
      return expect_literal("null");
  }
  return {};
}

Decoded<nlohmann::json> JsonReader::read_value() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  switch (*token) {
    case Token::Object: {
      if (auto ok = enter(); !ok) return std::unexpected(ok.error());
      nlohmann::json object = nlohmann::json::object();
      auto& members = object.get_ref<nlohmann::json::object_t&>();
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return object;
        std::string name(**key);
        auto member = read_value();
        if (!member) return member;
        members.insert_or_assign(std::move(name), std::move(*member));
      }
    }
    case Token::Array: {
      if (auto ok = enter(); !ok) return std::unexpected(ok.error());
      nlohmann::json array = nlohmann::json::array();
      auto& elements = array.get_ref<nlohmann::json::array_t&>();
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return array;
        auto element = read_value();
        if (!element) return element;
        elements.push_back(std::move(*element));
      }
    }
    case Token::String: {
      auto text = lex_string();
      if (!text) return std::unexpected(text.error());
      return nlohmann::json(std::string(*text));
    }
    case Token::Number: {
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      switch (number->kind) {
        case Number::Kind::Unsigned:
          return nlohmann::json(number->u);
        case Number::Kind::Signed:
          return nlohmann::json(number->i);
        case Number::Kind::Float:
          return nlohmann::json(number->f);
      }
      return nlohmann::json();
    }
    case Token::True:
      if (auto ok = expect_literal("true"); !ok) return std::unexpected(ok.error());
      return nlohmann::json(true);
    case Token::False:
      if (auto ok = expect_literal("false"); !ok) return std::unexpected(ok.error());
      return nlohmann::json(false);
    case Token::Null:
      if (auto ok = expect_literal("null"); !ok) return std::unexpected(ok.error());
      return nlohmann::json();
  }
  return nlohmann::json();
}

DecodeStatus JsonReader::finish() {
  skip_blanks();
  if (pos_ != text_.size()) return fail(DecodeErrorKind::MalformedText, "trailing characters");
  return {};
}

}  // namespace korvale::codec
