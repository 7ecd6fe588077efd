#include "css_declarations.hpp"

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

bool isNameStart(unsigned char c) {
  return isAsciiLetter(static_cast<char>(c)) || c == '_' || c >= 0x80;
}

bool isNameChar(unsigned char c) {
  return isNameStart(c) || isAsciiDigit(static_cast<char>(c)) || c == '-';
}

bool isHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isCssWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool isNonPrintable(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Newlines normalised to LF and NUL replaced, as the CSS input stream is preprocessed.
std::string preprocessed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      out.push_back('\n');
    } else if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out.push_back(c);
    }
  }
  return toValidUtf8(out);
}

class CssTokenizer {
 public:
  explicit CssTokenizer(std::string text) : _text(std::move(text)) {}

  std::vector<CssToken> run() {
    std::vector<CssToken> tokens;
    while (true) {
      skipComments();
      if (atEnd()) return tokens;
      tokens.push_back(next());
    }
  }

 private:
  CssToken next() {
    const char c = peek(0);
    if (isCssWhitespace(c)) {
      while (!atEnd() && isCssWhitespace(peek(0))) ++_pos;
      return {CssTokenType::Whitespace, " ", {}, {}};
    }
    if (c == '"' || c == '\'') return consumeString(c);
    if (c == '#') {
      if (isNameChar(byte(1)) || validEscape(1)) {
        ++_pos;
        return {CssTokenType::Hash, consumeName(), {}, {}};
      }
      ++_pos;
      return delim(c);
    }
    if (c == '(') return simple(CssTokenType::OpenParen);
    if (c == ')') return simple(CssTokenType::CloseParen);
    if (c == '[') return simple(CssTokenType::OpenSquare);
    if (c == ']') return simple(CssTokenType::CloseSquare);
    if (c == '{') return simple(CssTokenType::OpenCurly);
    if (c == '}') return simple(CssTokenType::CloseCurly);
    if (c == ',') return simple(CssTokenType::Comma);
    if (c == ':') return simple(CssTokenType::Colon);
    if (c == ';') return simple(CssTokenType::Semicolon);
    if (c == '+' || c == '.') {
      if (startsNumber(0)) return consumeNumeric();
      ++_pos;
      return delim(c);
    }
    if (c == '-') {
      if (startsNumber(0)) return consumeNumeric();
      if (peek(1) == '-' && peek(2) == '>') {
        _pos += 3;
        return {CssTokenType::Cdc, {}, {}, {}};
      }
      if (startsIdent(0)) return consumeIdentLike();
      ++_pos;
      return delim(c);
    }
    if (c == '<' && peek(1) == '!' && peek(2) == '-' && peek(3) == '-') {
      _pos += 4;
      return {CssTokenType::Cdo, {}, {}, {}};
    }
    if (c == '@') {
      if (startsIdent(1)) {
        ++_pos;
        return {CssTokenType::AtKeyword, consumeName(), {}, {}};
      }
      ++_pos;
      return delim(c);
    }
    if (c == '\\') {
      if (validEscape(0)) return consumeIdentLike();
      ++_pos;
      return delim(c);
    }
    if (isAsciiDigit(c)) return consumeNumeric();
    if (isNameStart(byte(0))) return consumeIdentLike();
    // Any other code point is a delimiter of its own.
    const size_t start = _pos;
    nextCodePoint(_text, _pos);
    return {CssTokenType::Delim, _text.substr(start, _pos - start), {}, {}};
  }

  CssToken simple(CssTokenType type) {
    ++_pos;
    return {type, {}, {}, {}};
  }
  static CssToken delim(char c) { return {CssTokenType::Delim, std::string(1, c), {}, {}}; }

  void skipComments() {
    while (peek(0) == '/' && peek(1) == '*') {
      const size_t end = _text.find("*/", _pos + 2);
      _pos = end == std::string::npos ? _text.size() : end + 2;
    }
  }

  bool validEscape(size_t offset) const {
    return peek(offset) == '\\' && offset + 1 + _pos < _text.size() && peek(offset + 1) != '\n';
  }

  bool startsIdent(size_t offset) const {
    const char c = peek(offset);
    if (c == '-') {
      return isNameStart(byte(offset + 1)) || peek(offset + 1) == '-' || validEscape(offset + 1);
    }
    if (isNameStart(byte(offset))) return true;
    return validEscape(offset);
  }

  bool startsNumber(size_t offset) const {
    char c = peek(offset);
    if (c == '+' || c == '-') c = peek(++offset);
    if (isAsciiDigit(c)) return true;
    return c == '.' && isAsciiDigit(peek(offset + 1));
  }

  // Consumes an escape after the backslash; appends the code point it stands for.
  void consumeEscape(std::string& out) {
    if (atEnd()) {
      out += "\xEF\xBF\xBD";
      return;
    }
    if (isHexDigit(peek(0))) {
      char32_t value = 0;
      for (int i = 0; i < 6 && !atEnd() && isHexDigit(peek(0)); ++i, ++_pos) {
        const char h = peek(0);
        value =
            value * 16 + static_cast<char32_t>(isAsciiDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      if (!atEnd() && isCssWhitespace(peek(0))) ++_pos;
      if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
      appendUtf8(out, value);
      return;
    }
    const size_t start = _pos;
    nextCodePoint(_text, _pos);
    out.append(_text, start, _pos - start);
  }

  std::string consumeName() {
    std::string name;
    while (!atEnd()) {
      if (isNameChar(byte(0))) {
        name.push_back(_text[_pos++]);
      } else if (validEscape(0)) {
        ++_pos;
        consumeEscape(name);
      } else {
        break;
      }
    }
    return name;
  }

  CssToken consumeNumeric() {
    const size_t start = _pos;
    if (peek(0) == '+' || peek(0) == '-') ++_pos;
    while (isAsciiDigit(peek(0))) ++_pos;
    if (peek(0) == '.' && isAsciiDigit(peek(1))) {
      ++_pos;
      while (isAsciiDigit(peek(0))) ++_pos;
    }
    if ((peek(0) == 'e' || peek(0) == 'E') &&
        (isAsciiDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isAsciiDigit(peek(2))))) {
      _pos += 2;
      while (isAsciiDigit(peek(0))) ++_pos;
    }
    std::string number = _text.substr(start, _pos - start);
    if (startsIdent(0)) {
      return {CssTokenType::Dimension, {}, std::move(number), consumeName()};
    }
    if (peek(0) == '%') {
      ++_pos;
      return {CssTokenType::Percentage, {}, std::move(number), {}};
    }
    return {CssTokenType::Number, {}, std::move(number), {}};
  }

  CssToken consumeIdentLike() {
    std::string name = consumeName();
    if (peek(0) != '(') return {CssTokenType::Ident, std::move(name), {}, {}};
    ++_pos;
    if (equalsIgnoringAsciiCase(name, "url")) {
      size_t probe = _pos;
      while (probe < _text.size() && isCssWhitespace(_text[probe])) ++probe;
      if (probe < _text.size() && (_text[probe] == '"' || _text[probe] == '\'')) {
        return {CssTokenType::Function, std::move(name), {}, {}};
      }
      return consumeUrl();
    }
    return {CssTokenType::Function, std::move(name), {}, {}};
  }

  CssToken consumeUrl() {
    while (!atEnd() && isCssWhitespace(peek(0))) ++_pos;
    std::string value;
    while (!atEnd()) {
      const char c = peek(0);
      if (c == ')') {
        ++_pos;
        return {CssTokenType::Url, std::move(value), {}, {}};
      }
      if (isCssWhitespace(c)) {
        while (!atEnd() && isCssWhitespace(peek(0))) ++_pos;
        if (atEnd() || peek(0) == ')') {
          if (!atEnd()) ++_pos;
          return {CssTokenType::Url, std::move(value), {}, {}};
        }
        return consumeBadUrl();
      }
      if (c == '"' || c == '\'' || c == '(' || isNonPrintable(static_cast<unsigned char>(c))) {
        return consumeBadUrl();
      }
      if (c == '\\') {
        if (!validEscape(0)) return consumeBadUrl();
        ++_pos;
        consumeEscape(value);
        continue;
      }
      value.push_back(c);
      ++_pos;
    }
    return {CssTokenType::Url, std::move(value), {}, {}};
  }

  CssToken consumeBadUrl() {
    while (!atEnd()) {
      if (peek(0) == ')') {
        ++_pos;
        break;
      }
      if (validEscape(0)) {
        ++_pos;
        std::string ignored;
        consumeEscape(ignored);
        continue;
      }
      ++_pos;
    }
    return {CssTokenType::BadUrl, {}, {}, {}};
  }

  CssToken consumeString(char quote) {
    ++_pos;
    std::string value;
    while (!atEnd()) {
      const char c = peek(0);
      if (c == quote) {
        ++_pos;
        return {CssTokenType::String, std::move(value), {}, {}};
      }
      if (c == '\n') return {CssTokenType::BadString, {}, {}, {}};
      if (c == '\\') {
        if (_pos + 1 >= _text.size()) {
          ++_pos;
          continue;
        }
        if (peek(1) == '\n') {
          _pos += 2;
          continue;
        }
        ++_pos;
        consumeEscape(value);
        continue;
      }
      value.push_back(c);
      ++_pos;
    }
    return {CssTokenType::String, std::move(value), {}, {}};
  }

  bool atEnd() const { return _pos >= _text.size(); }
  char peek(size_t offset) const {
    return _pos + offset < _text.size() ? _text[_pos + offset] : '\0';
  }
  unsigned char byte(size_t offset) const { return static_cast<unsigned char>(peek(offset)); }

  std::string _text;
  size_t _pos = 0;
};

CssTokenType closingOf(CssTokenType open) {
  switch (open) {
    case CssTokenType::OpenCurly:
      return CssTokenType::CloseCurly;
    case CssTokenType::OpenSquare:
      return CssTokenType::CloseSquare;
    default:
      return CssTokenType::CloseParen;
  }
}

bool opensBlock(CssTokenType type) {
  return type == CssTokenType::OpenCurly || type == CssTokenType::OpenSquare ||
         type == CssTokenType::OpenParen || type == CssTokenType::Function;
}

// Index just past the component value that starts at `pos` (a whole block for an opener).
size_t skipComponentValue(const std::vector<CssToken>& tokens, size_t pos) {
  if (!opensBlock(tokens[pos].type)) return pos + 1;
  std::vector<CssTokenType> closers{closingOf(tokens[pos].type)};
  ++pos;
  while (pos < tokens.size() && !closers.empty()) {
    const CssTokenType type = tokens[pos].type;
    if (type == closers.back()) {
      closers.pop_back();
    } else if (opensBlock(type)) {
      closers.push_back(closingOf(type));
    }
    ++pos;
  }
  return pos;
}

void trimWhitespaceTokens(std::vector<CssToken>& tokens) {
  while (!tokens.empty() && tokens.back().type == CssTokenType::Whitespace) tokens.pop_back();
  size_t leading = 0;
  while (leading < tokens.size() && tokens[leading].type == CssTokenType::Whitespace) ++leading;
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(leading));
}

std::optional<CssDeclaration> declarationFrom(std::vector<CssToken> tokens) {
  trimWhitespaceTokens(tokens);
  if (tokens.empty() || tokens[0].type != CssTokenType::Ident) return std::nullopt;
  CssDeclaration declaration;
  declaration.name = tokens[0].text;
  size_t pos = 1;
  while (pos < tokens.size() && tokens[pos].type == CssTokenType::Whitespace) ++pos;
  if (pos >= tokens.size() || tokens[pos].type != CssTokenType::Colon) return std::nullopt;
  declaration.value.assign(tokens.begin() + static_cast<std::ptrdiff_t>(pos + 1), tokens.end());
  trimWhitespaceTokens(declaration.value);
  auto& value = declaration.value;
  if (value.size() >= 2 && value.back().type == CssTokenType::Ident &&
      equalsIgnoringAsciiCase(value.back().text, "important")) {
    size_t bang = value.size() - 2;
    while (bang > 0 && value[bang].type == CssTokenType::Whitespace) --bang;
    if (value[bang].type == CssTokenType::Delim && value[bang].text == "!") {
      value.resize(bang);
      trimWhitespaceTokens(value);
      declaration.important = true;
    }
  }
  return declaration;
}

// A declaration list (the contents of a `{}` block), as CSS Syntax consumes it.
std::vector<CssDeclaration> declarationList(const std::vector<CssToken>& tokens, size_t begin,
                                            size_t end) {
  std::vector<CssDeclaration> declarations;
  size_t pos = begin;
  while (pos < end) {
    const CssTokenType type = tokens[pos].type;
    if (type == CssTokenType::Whitespace || type == CssTokenType::Semicolon) {
      ++pos;
      continue;
    }
    if (type == CssTokenType::AtKeyword) {
      // An at-rule inside a declaration list: consumed and dropped.
      while (pos < end && tokens[pos].type != CssTokenType::Semicolon) {
        const bool block = tokens[pos].type == CssTokenType::OpenCurly;
        pos = skipComponentValue(tokens, pos);
        if (block) break;
      }
      continue;
    }
    std::vector<CssToken> pieces;
    while (pos < end && tokens[pos].type != CssTokenType::Semicolon) {
      const size_t next = std::min(skipComponentValue(tokens, pos), end);
      pieces.insert(pieces.end(), tokens.begin() + static_cast<std::ptrdiff_t>(pos),
                    tokens.begin() + static_cast<std::ptrdiff_t>(next));
      pos = next;
    }
    if (type != CssTokenType::Ident) continue;
    if (auto declaration = declarationFrom(std::move(pieces))) {
      declarations.push_back(std::move(*declaration));
    }
  }
  return declarations;
}

void appendEscapedIdent(std::string& out, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool firstDigit =
        isAsciiDigit(static_cast<char>(c)) && (i == 0 || (i == 1 && name[0] == '-'));
    if (c < 0x20 || c == 0x7F || firstDigit) {
      static constexpr char kHex[] = "0123456789abcdef";
      out.push_back('\\');
      if (c >= 0x10) out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
      out.push_back(' ');
    } else if (isNameChar(c) || (c == '-' && !(i == 0 && name.size() == 1))) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
}

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out.push_back('\\');
      if (c >= 0x10) out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
      out.push_back(' ');
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

}  // namespace

std::vector<CssToken> tokenizeCss(std::string_view text) {
  return CssTokenizer(preprocessed(text)).run();
}

std::optional<std::vector<CssDeclaration>> firstRuleDeclarations(std::string_view text) {
  const std::vector<CssToken> tokens = tokenizeCss(text);
  size_t pos = 0;
  while (pos < tokens.size()) {
    const CssTokenType type = tokens[pos].type;
    if (type == CssTokenType::Whitespace || type == CssTokenType::Cdo ||
        type == CssTokenType::Cdc) {
      ++pos;
      continue;
    }
    if (type == CssTokenType::AtKeyword) {
      while (pos < tokens.size() && tokens[pos].type != CssTokenType::Semicolon) {
        const bool block = tokens[pos].type == CssTokenType::OpenCurly;
        pos = skipComponentValue(tokens, pos);
        if (block) break;
      }
      ++pos;
      continue;
    }
    // A qualified rule: its prelude runs to the first `{` block.
    while (pos < tokens.size() && tokens[pos].type != CssTokenType::OpenCurly) {
      pos = skipComponentValue(tokens, pos);
    }
    if (pos >= tokens.size()) return std::nullopt;
    const size_t blockEnd = skipComponentValue(tokens, pos);
    const bool closed = tokens[blockEnd - 1].type == CssTokenType::CloseCurly && blockEnd > pos + 1;
    return declarationList(tokens, pos + 1, closed ? blockEnd - 1 : blockEnd);
  }
  return std::nullopt;
}

std::optional<std::string> printCssValue(const std::vector<CssToken>& value) {
  std::string out;
  // Blocks left open by the source are closed, so that nothing written after the value (the
  // next declaration) falls inside them.
  std::vector<char> closers;
  for (const auto& token : value) {
    if (opensBlock(token.type)) {
      closers.push_back(token.type == CssTokenType::OpenCurly    ? '}'
                        : token.type == CssTokenType::OpenSquare ? ']'
                                                                 : ')');
    } else if (!closers.empty() &&
               ((token.type == CssTokenType::CloseCurly && closers.back() == '}') ||
                (token.type == CssTokenType::CloseSquare && closers.back() == ']') ||
                (token.type == CssTokenType::CloseParen && closers.back() == ')'))) {
      closers.pop_back();
    }
    switch (token.type) {
      case CssTokenType::Ident:
        appendEscapedIdent(out, token.text);
        break;
      case CssTokenType::Function:
        appendEscapedIdent(out, token.text);
        out.push_back('(');
        break;
      case CssTokenType::AtKeyword:
        out.push_back('@');
        appendEscapedIdent(out, token.text);
        break;
      case CssTokenType::Hash:
        out.push_back('#');
        appendEscapedIdent(out, token.text);
        break;
      case CssTokenType::String:
        appendQuoted(out, token.text);
        break;
      case CssTokenType::Url:
        out += "url(";
        appendQuoted(out, token.text);
        out.push_back(')');
        break;
      case CssTokenType::Delim:
        if (token.text == "\\") return std::nullopt;
        out += token.text;
        break;
      case CssTokenType::Number:
        out += token.numberText;
        break;
      case CssTokenType::Percentage:
        out += token.numberText;
        out.push_back('%');
        break;
      case CssTokenType::Dimension:
        out += token.numberText;
        // A unit that could read as an exponent is escaped so the number reads back the same.
        if (!token.unit.empty() && (token.unit[0] == 'e' || token.unit[0] == 'E')) {
          out += "\\";
          out.push_back(token.unit[0]);
          appendEscapedIdent(out, std::string_view(token.unit).substr(1));
        } else {
          appendEscapedIdent(out, token.unit);
        }
        break;
      case CssTokenType::Whitespace:
        out.push_back(' ');
        break;
      case CssTokenType::Colon:
        out.push_back(':');
        break;
      case CssTokenType::Semicolon:
        out.push_back(';');
        break;
      case CssTokenType::Comma:
        out.push_back(',');
        break;
      case CssTokenType::OpenSquare:
        out.push_back('[');
        break;
      case CssTokenType::CloseSquare:
        out.push_back(']');
        break;
      case CssTokenType::OpenParen:
        out.push_back('(');
        break;
      case CssTokenType::CloseParen:
        out.push_back(')');
        break;
      case CssTokenType::OpenCurly:
        out.push_back('{');
        break;
      case CssTokenType::CloseCurly:
        out.push_back('}');
        break;
      case CssTokenType::BadString:
      case CssTokenType::BadUrl:
      case CssTokenType::Cdo:
      case CssTokenType::Cdc:
        return std::nullopt;
    }
  }
  while (!closers.empty()) {
    out.push_back(closers.back());
    closers.pop_back();
  }
  return out;
}

}  // namespace korvale::app::html
