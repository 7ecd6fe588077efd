// CSS selectors over our tree, for the selectors the entry code uses: type, universal, class,
// id and attribute (presence or exact value) selectors, compounded, joined by the descendant and
// child combinators, in comma-separated lists. Class tokens and ids match case-sensitively, type
// names in lower case. As in the DOM, ancestors outside the queried subtree take part in
// matching. A selector is parsed once and may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_document.hpp"

namespace korvale::app::html {

class Selector {
 public:
  // Throws std::invalid_argument for text outside the supported grammar (a programming error).
  explicit Selector(std::string_view text);
  ~Selector();
  Selector(Selector&&) noexcept;
  Selector& operator=(Selector&&) noexcept;

  bool matches(const Node* element) const;

  struct Compiled;

 private:
  std::unique_ptr<Compiled> _compiled;
};

// Every element below `scope` (not `scope` itself) that matches, in document order.
std::vector<Node*> querySelectorAll(const Node* scope, const Selector& selector);
// The first such element, or null.
Node* querySelector(const Node* scope, const Selector& selector);

}  // namespace korvale::app::html
