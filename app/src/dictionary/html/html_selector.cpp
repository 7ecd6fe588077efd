#include "html_selector.hpp"

#include <optional>
#include <stdexcept>

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

struct AttributeTest {
  std::string name;
  std::optional<std::string> value;
};

struct Compound {
  std::string type;  // empty: any
  std::vector<std::string> classes;
  std::vector<std::string> ids;
  std::vector<AttributeTest> attributes;
};

enum class Combinator { Descendant, Child };

// Compounds from left to right; combinators[i] joins compounds[i] and compounds[i + 1].
struct Complex {
  std::vector<Compound> compounds;
  std::vector<Combinator> combinators;
};

bool isNameChar(char c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : _text(text) {}

  std::vector<Complex> parseList() {
    std::vector<Complex> list;
    for (;;) {
      skipSpace();
      list.push_back(parseComplex());
      skipSpace();
      if (atEnd()) return list;
      expect(',');
    }
  }

 private:
  Complex parseComplex() {
    Complex complex;
    complex.compounds.push_back(parseCompound());
    for (;;) {
      const bool spaced = skipSpace();
      if (atEnd() || peek() == ',') return complex;
      Combinator combinator = Combinator::Descendant;
      if (peek() == '>') {
        ++_pos;
        skipSpace();
        combinator = Combinator::Child;
      } else if (!spaced) {
        fail();
      }
      complex.combinators.push_back(combinator);
      complex.compounds.push_back(parseCompound());
    }
  }

  Compound parseCompound() {
    Compound compound;
    bool any = false;
    if (!atEnd() && peek() == '*') {
      ++_pos;
      any = true;
    } else if (!atEnd() && isNameChar(peek())) {
      compound.type = asciiLowerCased(parseName());
      any = true;
    }
    while (!atEnd()) {
      const char c = peek();
      if (c == '.') {
        ++_pos;
        compound.classes.push_back(parseName());
      } else if (c == '#') {
        ++_pos;
        compound.ids.push_back(parseName());
      } else if (c == '[') {
        ++_pos;
        compound.attributes.push_back(parseAttribute());
      } else {
        break;
      }
      any = true;
    }
    if (!any) fail();
    return compound;
  }

  AttributeTest parseAttribute() {
    skipSpace();
    AttributeTest test{asciiLowerCased(parseName()), std::nullopt};
    skipSpace();
    if (!atEnd() && peek() == '=') {
      ++_pos;
      skipSpace();
      if (!atEnd() && (peek() == '"' || peek() == '\'')) {
        const char quote = _text[_pos++];
        const size_t end = _text.find(quote, _pos);
        if (end == std::string_view::npos) fail();
        test.value = std::string(_text.substr(_pos, end - _pos));
        _pos = end + 1;
      } else {
        test.value = parseName();
      }
      skipSpace();
    }
    expect(']');
    return test;
  }

  std::string parseName() {
    const size_t start = _pos;
    while (!atEnd() && isNameChar(peek())) ++_pos;
    if (_pos == start) fail();
    return std::string(_text.substr(start, _pos - start));
  }

  bool skipSpace() {
    const size_t start = _pos;
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n')) ++_pos;
    return _pos > start;
  }
  void expect(char c) {
    if (atEnd() || peek() != c) fail();
    ++_pos;
  }
  bool atEnd() const { return _pos >= _text.size(); }
  char peek() const { return _text[_pos]; }
  [[noreturn]] void fail() const {
    throw std::invalid_argument("unsupported selector: " + std::string(_text));
  }

  std::string_view _text;
  size_t _pos = 0;
};

bool matchesCompound(const Node* element, const Compound& compound) {
  if (!element->isElement()) return false;
  if (!compound.type.empty() && element->name() != compound.type) return false;
  for (const auto& id : compound.ids) {
    const std::string* value = element->attribute("id");
    if (value == nullptr || *value != id) return false;
  }
  for (const auto& cls : compound.classes) {
    if (!element->hasClass(cls)) return false;
  }
  for (const auto& test : compound.attributes) {
    const std::string* value = element->attribute(test.name);
    if (value == nullptr) return false;
    if (test.value && *value != *test.value) return false;
  }
  return true;
}

// Matches compounds[0..index] with compounds[index] at `element`.
bool matchesFrom(const Node* element, const Complex& complex, size_t index) {
  if (!matchesCompound(element, complex.compounds[index])) return false;
  if (index == 0) return true;
  const Combinator combinator = complex.combinators[index - 1];
  if (combinator == Combinator::Child) {
    const Node* parent = element->parentElement();
    return parent != nullptr && matchesFrom(parent, complex, index - 1);
  }
  for (const Node* ancestor = element->parentElement(); ancestor != nullptr;
       ancestor = ancestor->parentElement()) {
    if (matchesFrom(ancestor, complex, index - 1)) return true;
  }
  return false;
}

}  // namespace

struct Selector::Compiled {
  std::vector<Complex> list;
};

Selector::Selector(std::string_view text)
    : _compiled(std::make_unique<Compiled>(Compiled{SelectorParser(text).parseList()})) {}
Selector::~Selector() = default;
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;

bool Selector::matches(const Node* element) const {
  if (element == nullptr || !element->isElement()) return false;
  for (const auto& complex : _compiled->list) {
    if (matchesFrom(element, complex, complex.compounds.size() - 1)) return true;
  }
  return false;
}

std::vector<Node*> querySelectorAll(const Node* scope, const Selector& selector) {
  std::vector<Node*> found;
  for (Node* node = scope->firstChild(); node != nullptr; node = node->nextInTree(scope)) {
    if (node->isElement() && selector.matches(node)) found.push_back(node);
  }
  return found;
}

Node* querySelector(const Node* scope, const Selector& selector) {
  for (Node* node = scope->firstChild(); node != nullptr; node = node->nextInTree(scope)) {
    if (node->isElement() && selector.matches(node)) return node;
  }
  return nullptr;
}

}  // namespace korvale::app::html
