#include "dictionary_html_search.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_serializer.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr std::string_view kMarkerAttribute = "data-korvale-find-index";

struct FoldedText {
  std::vector<char32_t> folded;
  std::vector<size_t> offsets;  // byte offset of each code point, plus the end
};

FoldedText folded(std::string_view text) {
  FoldedText out;
  size_t pos = 0;
  while (pos < text.size()) {
    out.offsets.push_back(pos);
    out.folded.push_back(static_cast<char32_t>(
        u_foldCase(static_cast<UChar32>(nextCodePoint(text, pos)), U_FOLD_CASE_DEFAULT)));
  }
  out.offsets.push_back(text.size());
  return out;
}

// Byte ranges of the non-overlapping matches, left to right.
std::vector<std::pair<size_t, size_t>> matchesIn(std::string_view text,
                                                 const std::vector<char32_t>& query) {
  std::vector<std::pair<size_t, size_t>> found;
  const FoldedText haystack = folded(text);
  const size_t n = haystack.folded.size();
  const size_t m = query.size();
  size_t i = 0;
  while (m > 0 && i + m <= n) {
    if (std::equal(query.begin(), query.end(), haystack.folded.begin() + static_cast<long>(i))) {
      found.emplace_back(haystack.offsets[i], haystack.offsets[i + m]);
      i += m;
    } else {
      ++i;
    }
  }
  return found;
}

bool isUnsearchedElement(const Node* node) {
  if (!node->isElement()) return false;
  const std::string name = lowerCased(node->name());
  return name == "noscript" || name == "script" || name == "style" || name == "template";
}

std::vector<Node*> searchableTextNodes(Node* root) {
  std::vector<Node*> nodes;
  Node* node = root->firstChild();
  while (node != nullptr) {
    if (isUnsearchedElement(node)) {
      node = node->nextSkippingChildren(root);
      continue;
    }
    if (node->isText() && !node->data().empty()) nodes.push_back(node);
    node = node->nextInTree(root);
  }
  return nodes;
}

void _mergeAdjacentTextNodes(Node* root) {
  for (Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (!node->isText()) continue;
    while (node->nextSibling() != nullptr && node->nextSibling()->isText()) {
      Node* next = node->nextSibling();
      node->setData(node->data() + next->data());
      next->remove();
    }
  }
}

bool _removeExistingSearchMarks(Node* root) {
  static const Selector kMarks("mark.korvale-find-highlight[data-korvale-find-index]");
  const auto marks = querySelectorAll(root, kMarks);
  if (marks.empty()) return false;
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    if ((*it)->parent() != nullptr) (*it)->unwrap();
  }
  _mergeAdjacentTextNodes(root);
  return true;
}

Node* makeMark(Document& document, std::string text, int64_t index, bool active) {
  Node* mark = document.createElement("mark");
  mark->setAttribute("class", active ? "korvale-find-highlight korvale-find-highlight-active"
                                     : "korvale-find-highlight");
  mark->setAttribute(kMarkerAttribute, std::to_string(index));
  if (active) mark->setAttribute("id", "korvale-find-active");
  mark->appendChild(document.createText(std::move(text)));
  return mark;
}

}  // namespace

std::string _withoutExistingSearchMarks(std::string_view html) {
  if (html.find(kMarkerAttribute) == std::string_view::npos) return std::string(html);
  auto document = parseHtmlFragment(html);
  if (!_removeExistingSearchMarks(document->root())) return std::string(html);
  return innerHtml(document->root());
}

DictionaryHtmlSearchResult searchDictionaryHtml(std::string_view html, std::string_view query,
                                                std::optional<int64_t> activeIndex) {
  const std::string_view needle = trimmed(query);
  if (needle.empty() || utf16Length(needle) > kMaxFindQueryLength) {
    return {_withoutExistingSearchMarks(html), 0, std::nullopt};
  }
  const std::vector<char32_t> foldedQuery = folded(needle).folded;
  auto document = parseHtmlFragment(html);
  Node* root = document->root();
  const bool removed = _removeExistingSearchMarks(root);

  const std::vector<Node*> nodes = searchableTextNodes(root);
  std::vector<std::vector<std::pair<size_t, size_t>>> matches;
  matches.reserve(nodes.size());
  int64_t total = 0;
  for (const Node* node : nodes) {
    matches.push_back(matchesIn(node->data(), foldedQuery));
    total += static_cast<int64_t>(matches.back().size());
  }
  if (total == 0) return {removed ? innerHtml(root) : std::string(html), 0, std::nullopt};

  const std::optional<int64_t> active =
      activeIndex && *activeIndex >= 0 && *activeIndex < total ? activeIndex : std::nullopt;
  int64_t hit = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    Node* node = nodes[i];
    const std::string data = node->data();
    size_t begin = 0;
    bool marked = false;
    for (const auto& [start, end] : matches[i]) {
      const bool isActive = active && *active == hit;
      if (hit < kMaxFindMarks || isActive) {
        if (start > begin) {
          node->parent()->insertBefore(document->createText(data.substr(begin, start - begin)),
                                       node);
        }
        node->parent()->insertBefore(
            makeMark(*document, data.substr(start, end - start), hit, isActive), node);
        begin = end;
        marked = true;
      }
      ++hit;
    }
    if (!marked) continue;
    if (begin < data.size()) {
      node->parent()->insertBefore(document->createText(data.substr(begin)), node);
    }
    node->remove();
  }
  return {innerHtml(root), total, active};
}

}  // namespace korvale::app
