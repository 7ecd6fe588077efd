#include "dictionary_entry_document.hpp"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "dictionary_links.hpp"
#include "entry_markup.hpp"
#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_serializer.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr const char* kSpeakerIcon =
    "<svg class=\"korvale-icon\" viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M3 9v6h4l5 "
    "5V4L7 9H3zm13.5 3A4.5 4.5 0 0 0 14 7.97v8.05A4.47 4.47 0 0 0 16.5 12zM14 3.23v2.06a7 7 0 0 "
    "1 0 13.42v2.06A9 9 0 0 0 14 3.23z\" fill=\"currentColor\"/></svg>";
constexpr const char* kKeyIcon =
    "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M12.65 10A6 6 0 1 0 12.65 "
    "14H17v4h4v-4h2v-4"
    "H12.65zM7 14a2 2 0 1 1 0-4 2 2 0 0 1 0 4z\" fill=\"#ffffff\"/></svg>";

std::string str(const QString& text) {
  return text.toStdString();
}

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString css(EntryColor color) {
  return qs(_readerCssColor(color));
}

QString number(double value) {
  return qs(_compactCssNumber(value));
}

// Appends parsed app markup to `parent`.
void appendMarkup(Document& document, Node* parent, const QString& markup) {
  auto parsed = parseHtmlFragment(str(markup));
  for (Node* node : parsed->root()->childNodes()) {
    Node* copy = document.deepCopy(node);
    parent->appendChild(copy);
  }
}

Node* markupElement(Document& document, const QString& markup) {
  auto parsed = parseHtmlFragment(str(markup));
  Node* first = parsed->root()->firstChild();
  return first != nullptr ? document.deepCopy(first) : document.createElement("span");
}

std::optional<int> intAttribute(const Node* element, std::string_view name) {
  const auto value = attributeOf(element, name);
  if (!value) return std::nullopt;
  bool ok = false;
  const int number = qs(*value).toInt(&ok);
  return ok ? std::optional<int>(number) : std::nullopt;
}

// "^ox3ksym(?:sub)?_([abc][12])$", exact case.
std::optional<QString> inlineLevelOf(std::string_view token) {
  std::string_view rest;
  if (token.starts_with("ox3ksym_")) {
    rest = token.substr(8);
  } else if (token.starts_with("ox3ksymsub_")) {
    rest = token.substr(11);
  } else {
    return std::nullopt;
  }
  if (rest.size() != 2 || (rest[0] != 'a' && rest[0] != 'b' && rest[0] != 'c') ||
      (rest[1] != '1' && rest[1] != '2')) {
    return std::nullopt;
  }
  return qs(rest);
}

class DocumentBuilder {
 public:
  DocumentBuilder(Document& document, const DictionaryEntryDocumentOptions& options)
      : _document(document), _options(options), _scale(options.fontSize / 14.0) {}

  // Transforms and styles the subtree below `root`, bodies of collapsible boxes on their own.
  void process(Node* root) {
    std::vector<std::pair<Node*, Node*>> bodies;  // container, detached body root
    std::vector<Node*> pending;
    for (Node* child = root->lastChild(); child != nullptr; child = child->previousSibling()) {
      pending.push_back(child);
    }
    while (!pending.empty()) {
      Node* node = pending.back();
      pending.pop_back();
      if (!node->isElement() || node->parent() == nullptr) continue;
      if (Node* replacement = customPart(node, bodies)) {
        node->replaceWith(replacement);
        continue;
      }
      rewriteLocalAnchor(node);
      for (Node* child = node->lastChild(); child != nullptr; child = child->previousSibling()) {
        pending.push_back(child);
      }
    }
    writeDictionaryEntryStyles(root, _options.scheme, _options.fontSize / 14.0,
                               _options.lineHeight / 1.4,
                               [this](const Node* element, CssDeclarations& declarations) {
                                 findHighlight(element, declarations);
                               });
    for (auto& [container, body] : bodies) {
      process(body);
      container->appendChild(body);
    }
  }

  QList<DictionaryEntryPart> takeParts() { return std::move(_parts); }

 private:
  Node* customPart(Node* element, std::vector<std::pair<Node*, Node*>>& bodies) {
    if (!element->classTokens().empty()) {
      if (Node* control = oxfordInlineControl(element)) return control;
    }
    if (element->hasClass("korvale-wf")) return wordFamilyTree(element);
    if (element->hasClass("korvale-collapsible")) {
      if (Node* block = collapsibleBlock(element, bodies)) return block;
    }
    if (_options.hasResourceSession && element->hasClass("korvale-media-placeholder")) {
      return resourcePart(element);
    }
    return nullptr;
  }

  int addPart(DictionaryEntryPart part) {
    _parts.append(std::move(part));
    return int(_parts.size()) - 1;
  }

  // Local anchors become taps the page refuses and the view scrolls to.
  void rewriteLocalAnchor(Node* element) {
    if (!element->is("a")) return;
    const auto href = attributeOf(element, "href");
    if (!href) return;
    if (auto anchor = dictionaryLocalAnchorTargetFromUrl(*href)) {
      element->setAttribute("href", "korvale-action:anchor?id=" + encodedUriComponent(*anchor));
    }
  }

  void findHighlight(const Node* element, CssDeclarations& declarations) {
    if (!element->hasClass("korvale-find-highlight")) return;
    const auto& s = _options.scheme;
    const bool active = element->hasClass("korvale-find-highlight-active");
    declarations.emplace_back("background-color",
                              _readerCssColor(active ? s.tertiaryContainer : s.primaryContainer));
    declarations.emplace_back(
        "color", _readerCssColor(active ? s.onTertiaryContainer : s.onPrimaryContainer));
  }

  Node* resourcePart(Node* element) {
    DictionaryEntryPart part;
    part.key = qs(attributeOf(element, "data-korvale-resource-key").value_or(""));
    part.label = qs(attributeOf(element, "data-korvale-resource-label").value_or("词典资源"));
    part.expandedKey = qs(attributeOf(element, "data-korvale-expanded-resource-key").value_or(""));
    part.width = intAttribute(element, "data-korvale-resource-width");
    part.height = intAttribute(element, "data-korvale-resource-height");
    part.thumbnail = element->hasClass("korvale-oxford-thumbnail-image");
    part.iconSized = part.width && part.height && *part.width <= 64 && *part.height <= 64;
    const std::string kind(attributeOf(element, "data-korvale-resource-kind").value_or(""));
    if (part.key.isEmpty()) return nullptr;
    if (kind == "audio") {
      part.kind = DictionaryEntryPart::Kind::audio;
      const int n = addPart(part);
      return markupElement(
          _document,
          QStringLiteral("<span class=\"korvale-part-audio\" data-korvale-part=\"%1\">%2</span>")
              .arg(n)
              .arg(audioMarkup(n, _parts[n], false, QString())));
    }
    if (kind != "image") return nullptr;
    part.kind = DictionaryEntryPart::Kind::image;
    const int n = addPart(part);
    const QString classes = part.iconSized ? QStringLiteral("korvale-image-part korvale-image-icon")
                            : part.thumbnail
                                ? QStringLiteral("korvale-image-part korvale-image-thumbnail")
                                : QStringLiteral("korvale-image-part korvale-image-block");
    return markupElement(_document,
                         QStringLiteral("<span class=\"%1\" data-korvale-part=\"%2\">%3</span>")
                             .arg(classes)
                             .arg(n)
                             .arg(dictionaryImageLoadingMarkup(_parts[n])));
  }

  QString audioMarkup(int n, const DictionaryEntryPart& part, bool loading, const QString& error) {
    return dictionaryAudioControlMarkup(part, n, loading, error);
  }

  Node* collapsibleBlock(Node* element, std::vector<std::pair<Node*, Node*>>& bodies) {
    static const Selector kTitle(".box_title");
    static const Selector kBody(".body");
    Node* titleElement = querySelector(element, kTitle);
    const std::string titleSource =
        titleElement ? titleElement->textContent() : element->textContent();
    const QString title = collapseTitle(qs(titleSource));
    if (title.isEmpty()) return nullptr;
    Node* bodyElement = querySelector(element, kBody);
    // The body: the `.body` element, or every child but the title.
    Node* bodyRoot = _document.createElement("div");
    bodyRoot->setAttribute("class", "korvale-oxford-collapse-body-root");
    if (bodyElement != nullptr && !isBlank(outerHtml(bodyElement))) {
      bodyRoot->appendChild(bodyElement);
    } else {
      for (Node* child : element->childNodes()) {
        if (child != titleElement) bodyRoot->appendChild(child);
      }
    }
    const bool hasBody = bodyRoot->hasChildNodes() && !isBlank(innerHtml(bodyRoot));
    DictionaryEntryPart part;
    part.kind = DictionaryEntryPart::Kind::collapse;
    part.label = title;
    const int n = addPart(part);
    // The block keeps the element's own name, so that the document parses back the same.
    Node* block = _document.createElement(element->name());
    block->setAttribute("class", "korvale-collapse");
    block->setAttribute("data-korvale-part", std::to_string(n));
    const QString header =
        QStringLiteral(
            "<a class=\"korvale-collapse-header\"%1><span class=\"korvale-collapse-icon\" "
            "data-korvale-part=\"%2-icon\">+</span><span "
            "class=\"korvale-collapse-title\">%3</span></a>")
            .arg(hasBody ? QStringLiteral(" href=\"korvale-action:toggle?part=%1\"").arg(n)
                         : QString())
            .arg(n)
            .arg(title.toHtmlEscaped());
    appendMarkup(_document, block, header);
    if (hasBody) {
      Node* container = _document.createElement(element->name() == "span" ? "span" : "div");
      container->setAttribute("class", "korvale-collapse-body");
      container->setAttribute("data-korvale-hide", std::to_string(n));
      container->setAttribute("style", "display:none");
      block->appendChild(container);
      // The body is laid out on its own, as a separate document would be.
      Node* detached = _document.createElement("div");
      detached->appendChild(bodyRoot);
      bodies.emplace_back(container, detached);
    }
    return block;
  }

  static QString collapseTitle(const QString& text) {
    QString title = text;
    static const QRegularExpression kPlus(QStringLiteral("^\\s*[+＋]\\s*"));
    title.remove(kPlus);
    return title.trimmed();
  }

  Node* oxfordInlineControl(Node* element) {
    if (!element->is("span") && !element->is("a")) return nullptr;
    std::optional<QString> level;
    for (const auto token : element->classTokens()) {
      if ((level = inlineLevelOf(token))) break;
    }
    if (level) {
      const QString text = qs(trimmedText(element)).toLower();
      if (element->hasElementChildren() || (!text.isEmpty() && text != *level)) return nullptr;
      const double s = _scale;
      return markupElement(
          _document,
          QStringLiteral(
              "<span class=\"korvale-oxford-level\" style=\"display:inline-flex;align-items:center;"
              "vertical-align:middle;min-width:%1px;border:1px solid #1a3561;border-radius:999px;"
              "background-color:#ffffff;overflow:hidden;margin-right:3px\"><span style=\"display:"
              "inline-flex;align-items:center;justify-content:center;width:%2px;height:%3px;"
              "background-color:#1a3561\"><span "
              "style=\"display:inline-block;width:%4px;height:%4px\">%5"
              "</span></span><span "
              "style=\"color:#1a3561;font-size:%6px;font-weight:700;line-height:1;"
              "padding:0 %7px 0 %8px\">%9</span></span>")
              .arg(number(48 * s), number(23 * s), number(18 * s), number(12 * s))
              .arg(QString::fromUtf8(kKeyIcon))
              .arg(number(12 * s), number(6 * s), number(3 * s), level->toUpper()));
    }
    if (!element->hasClass("jumplink") || element->hasElementChildren()) return nullptr;
    const QString text = qs(trimmedText(element));
    if (text.isEmpty()) return nullptr;
    Node* link = nullptr;
    for (Node* node = element; node != nullptr && node->isElement(); node = node->parentElement()) {
      if (node->is("a")) {
        link = node;
        break;
      }
    }
    std::optional<std::string> href =
        link ? attributeOf(link, "href").transform([](auto v) { return std::string(v); })
             : std::nullopt;
    std::optional<std::string> target;
    if (auto anchor = dictionaryLocalAnchorTargetFromUrl(href)) {
      target = "korvale-action:anchor?id=" + encodedUriComponent(*anchor);
    } else if (auto request = dictionaryLookupRequestFromUrl(href)) {
      target = "korvale-action:lookup?text=" + encodedUriComponent(*request);
    }
    const QString style =
        QStringLiteral(
            "display:inline-block;min-width:%1px;padding:3px 17px;border:1px solid #00a6c8;"
            "border-radius:999px;color:#0076ff;font-size:%2px;text-align:center;"
            "text-decoration:none;margin-right:6px")
            .arg(number(96 * _scale), number(14 * _scale));
    if (link == element) {
      return markupElement(
          _document,
          QStringLiteral("<a class=\"korvale-jump-pill\" style=\"%1\"%2>%3</a>")
              .arg(style, target ? QStringLiteral(" href=\"%1\"").arg(qs(*target)) : QString(),
                   text.toHtmlEscaped()));
    }
    // Inside a link: the link carries the tap.
    if (link != nullptr) {
      if (target) {
        link->setAttribute("href", *target);
      } else {
        link->removeAttribute("href");
      }
    }
    return markupElement(_document,
                         QStringLiteral("<span class=\"korvale-jump-pill\" style=\"%1\">%2</span>")
                             .arg(style, text.toHtmlEscaped()));
  }

  Node* wordFamilyTree(Node* block) {
    Node* tree = nullptr;
    for (Node* child : block->elementChildren()) {
      if (child->hasClass("wf-tree")) {
        tree = child;
        break;
      }
    }
    QString markup = QStringLiteral("<div class=\"korvale-wf-view\">");
    if (tree != nullptr) {
      const auto roots = childrenWithClass(tree, "wf-node");
      for (size_t i = 0; i < roots.size(); ++i)
        markup += wordFamilyNode(roots[i], 0, i + 1 == roots.size());
    }
    markup += QStringLiteral("</div>");
    return markupElement(_document, markup);
  }

  static std::vector<Node*> childrenWithClass(Node* parent, std::string_view cls) {
    std::vector<Node*> found;
    for (Node* child : parent->elementChildren()) {
      if (child->hasClass(cls)) found.push_back(child);
    }
    return found;
  }

  static Node* firstChildWithClass(Node* parent, std::string_view cls) {
    for (Node* child : parent->elementChildren()) {
      if (child->hasClass(cls)) return child;
    }
    return nullptr;
  }

  QString wordFamilyNode(Node* node, int depth, bool isLast) {
    static const Selector kWord(".wf-word");
    Node* row = firstChildWithClass(node, "wf-row");
    Node* word = row ? querySelector(row, kWord) : nullptr;
    Node* gloss = firstChildWithClass(node, "wf-gloss");
    Node* branch = firstChildWithClass(node, "wf-branch");
    const auto children = branch ? childrenWithClass(branch, "wf-node") : std::vector<Node*>{};
    const QString text = word ? qs(trimmedText(word)) : QString();
    const auto& s = _options.scheme;
    QString wordMarkup;
    if (word != nullptr) {
      for (Node* child = word->firstChild(); child != nullptr; child = child->nextSibling()) {
        const QString piece = qs(child->textContent()).toHtmlEscaped();
        if (child->isElement() && child->hasClass("wf-change")) {
          wordMarkup += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                            .arg(css(s.primary), piece);
        } else {
          wordMarkup += piece;
        }
      }
    }
    DictionaryEntryPart wordPart;
    wordPart.kind = DictionaryEntryPart::Kind::wordFamilyWord;
    wordPart.word = text;
    wordPart.hasChildren = !children.empty();
    const int wordN = addPart(wordPart);
    const std::optional<std::string> href =
        word ? attributeOf(word, "href").transform([](auto v) { return std::string(v); })
             : std::nullopt;
    QString dblclick;
    if (href && href->starts_with("entry://")) {
      if (auto decoded = percentDecoded(std::string_view(*href).substr(8))) {
        dblclick = QStringLiteral(" data-korvale-dblclick=\"korvale-action:lookup?text=%1\"")
                       .arg(qs(encodedUriComponent(*decoded)));
      }
    }
    const double scale = _options.fontSize / 13.0;
    QString markup =
        QStringLiteral("<div class=\"korvale-wf-node\" data-korvale-depth=\"%1\"%2>")
            .arg(depth)
            .arg(depth > 0
                     ? QStringLiteral(
                           " style=\"margin-left:30.5px;padding-left:10px;position:relative\"")
                     : QString());
    if (depth > 0) {
      markup +=
          QStringLiteral(
              "<span class=\"korvale-wf-connector\" style=\"position:absolute;left:0;top:0;"
              "width:40.5px;height:%1;border-left:1px solid %2\"></span><span style=\"position:"
              "absolute;left:0;top:21px;width:40.5px;border-top:1px solid %2\"></span>")
              .arg(isLast ? QStringLiteral("21px") : QStringLiteral("100%"), css(s.outlineVariant));
    }
    markup +=
        QStringLiteral(
            "<div class=\"korvale-wf-header\" style=\"display:flex;padding-bottom:20px\">"
            "<span style=\"flex:0 0 34px;height:7px;margin-top:17.5px;position:relative\"><span "
            "style=\"position:absolute;left:27px;width:7px;height:7px;border-radius:50%;"
            "background-color:%1;opacity:0.55\"></span></span><span style=\"width:15px\"></span>"
            "<div style=\"flex:1\">")
            .arg(css(s.onSurfaceVariant));
    markup += QStringLiteral(
                  "<a class=\"korvale-wf-word\"%1%2 style=\"display:block;color:%3;font-size:%4px;"
                  "font-weight:600;line-height:1.25;padding:12px 0;text-decoration:none\">%5</a>")
                  .arg(!children.empty()
                           ? QStringLiteral(" href=\"korvale-action:wf-toggle?part=%1\"").arg(wordN)
                           : QString(),
                       dblclick, css(s.onSurface), number(15 * scale), wordMarkup);
    if (_options.hasPronunciationService && !text.isEmpty()) {
      markup += QStringLiteral("<div style=\"display:flex;gap:2px;flex-wrap:wrap\">");
      for (const bool british : {true, false}) {
        DictionaryEntryPart speech;
        speech.kind = DictionaryEntryPart::Kind::wordFamilySpeech;
        speech.word = text;
        speech.british = british;
        const int n = addPart(speech);
        markup +=
            QStringLiteral(
                "<a class=\"korvale-wf-speak\" data-korvale-part=\"%1\" "
                "href=\"korvale-action:speak?part=%1\" "
                "title=\"播放%2音 %3\" style=\"display:inline-flex;align-items:center;gap:4px;"
                "min-height:40px;padding:0 3px;color:%4;opacity:0.64;font-size:%5px;"
                "text-decoration:none\">%6 %2</a>")
                .arg(n)
                .arg(british ? QStringLiteral("英") : QStringLiteral("美"), text.toHtmlEscaped(),
                     css(s.onSurfaceVariant), number(13.5 * scale),
                     QString::fromUtf8(kSpeakerIcon));
      }
      markup += QStringLiteral("</div>");
    }
    markup += QStringLiteral("</div></div>");
    if (gloss != nullptr) {
      const QString line = qs(gloss->textContent()).trimmed();
      if (!line.isEmpty()) {
        markup += QStringLiteral(
                      "<div class=\"korvale-wf-gloss\" style=\"color:%1;font-size:%2px;margin:-8px "
                      "0 12px 25px\">%3</div>")
                      .arg(css(s.onSurfaceVariant), number(13.5 * scale), line.toHtmlEscaped());
      }
    }
    if (!children.empty()) {
      markup += QStringLiteral("<div class=\"korvale-wf-children\" data-korvale-hide=\"wf-%1\">")
                    .arg(wordN);
      for (size_t i = 0; i < children.size(); ++i) {
        markup += wordFamilyNode(children[i], depth + 1, i + 1 == children.size());
      }
      markup += QStringLiteral("</div>");
    }
    return markup + QStringLiteral("</div>");
  }

  Document& _document;
  const DictionaryEntryDocumentOptions& _options;
  double _scale;
  QList<DictionaryEntryPart> _parts;
};

QString documentStylesheet(const DictionaryEntryDocumentOptions& options) {
  const auto& s = options.scheme;
  return QStringLiteral(
             "html,body{margin:0;padding:0;overflow:hidden;background:%1;color:%2}"
             "body{font-family:\"Noto Sans CJK SC\",\"Noto "
             "Sans\",sans-serif;font-size:%3px;line-height:%4;"
             "overflow-wrap:anywhere}"
             ".korvale-entry-root{display:flow-root}"
             ".korvale-icon{width:1.25em;height:1.25em;vertical-align:-0.25em}"
             ".korvale-audio-control{display:inline-flex;align-items:center;gap:2px;min-width:28px;"
             "min-height:24px;"
             "justify-content:center;color:%5;text-decoration:none;border-radius:999px;padding:0 "
             "4px;"
             "vertical-align:middle}"
             ".korvale-audio-control.korvale-failed{opacity:0.45}"
             ".korvale-audio-control.korvale-loading .korvale-icon{opacity:0.4}"
             ".korvale-image-thumbnail{display:inline-block;vertical-align:top;margin-left:12px}"
             ".korvale-image-block{display:block;margin:6px 0}"
             ".korvale-image-icon{display:inline-block;vertical-align:middle}"
             ".korvale-image-status{display:inline-flex;align-items:center;gap:6px;min-height:34px;"
             "padding:0 10px;"
             "border-radius:9px;background:%6;color:%7;font-size:13px}"
             ".korvale-image-frame{display:inline-flex;flex-direction:column;align-items:flex-end}"
             ".korvale-image-frame img{border-radius:8px;object-fit:contain;background:%6}"
             ".korvale-image-toggle{display:inline-flex;width:48px;height:48px;align-items:center;"
             "justify-content:center;color:%5;text-decoration:none;font-size:22px}"
             ".korvale-collapse{display:block;margin:8px 0}"
             ".korvale-collapse-header{display:flex;align-items:center;gap:8px;background:#fbd9d4;"
             "color:#99000d;"
             "padding:9px 14px;text-decoration:none;font-weight:600;line-height:1.2}"
             ".korvale-collapse-icon{width:18px;text-align:center;font-size:18px}"
             ".korvale-collapse-body{display:block;background:#fef1ee;padding:8px 18px 12px 18px}"
             ".korvale-wf-view{padding:12px 14px 20px 14px}")
      .arg(css(s.surface), css(s.onSurface), number(options.fontSize), number(options.lineHeight),
           css(s.primary), css(s.surfaceContainerHighest), css(s.onSurfaceVariant));
}

}  // namespace

std::pair<int, int> _scaledDictionaryImageSize(int width, int height, double heightLimit,
                                               double widthLimit) {
  const double scale = std::min({widthLimit / width, heightLimit / height, 1.0});
  const double displayWidth = std::clamp(width * scale, std::min(widthLimit, 80.0), widthLimit);
  const double displayHeight = std::clamp(height * scale, 40.0, heightLimit);
  return {int(std::lround(displayWidth)), int(std::lround(displayHeight))};
}

QString dictionaryImageLoadingMarkup(const DictionaryEntryPart& part) {
  if (part.iconSized || part.thumbnail) {
    return QStringLiteral("<span class=\"korvale-image-status\" title=\"%1\">…</span>")
        .arg(part.label.toHtmlEscaped());
  }
  return QStringLiteral("<span class=\"korvale-image-status\">正在加载%1…</span>")
      .arg(part.label.toHtmlEscaped());
}

QString dictionaryImageFailureMarkup(const DictionaryEntryPart& part, const QString& message) {
  if (part.iconSized || part.thumbnail) {
    return QStringLiteral("<span class=\"korvale-image-status\" title=\"%1\">🖼</span>")
        .arg(message.toHtmlEscaped());
  }
  return QStringLiteral("<span class=\"korvale-image-status\" aria-label=\"%1\">%1</span>")
      .arg(message.toHtmlEscaped());
}

QString dictionaryImageMarkup(const DictionaryEntryPart& part, int partNumber, const QUrl& source,
                              int displayWidth, int displayHeight, bool expanded) {
  const QString image = QStringLiteral(
                            "<img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\" "
                            "data-korvale-dblclick=\"korvale-action:"
                            "image-open?part=%5\">")
                            .arg(source.toString(QUrl::FullyEncoded).toHtmlEscaped())
                            .arg(displayWidth)
                            .arg(displayHeight)
                            .arg(part.label.toHtmlEscaped())
                            .arg(partNumber);
  if (part.iconSized) return image;
  return QStringLiteral(
             "<span class=\"korvale-image-frame\">%1<a class=\"korvale-image-toggle\" "
             "href=\"korvale-action:image-toggle?part=%2\" title=\"%3\">%4</a></span>")
      .arg(image)
      .arg(partNumber)
      .arg(expanded ? QStringLiteral("缩小词典插图") : QStringLiteral("放大词典插图"))
      .arg(expanded ? QStringLiteral("−") : QStringLiteral("+"));
}

QString dictionaryAudioControlMarkup(const DictionaryEntryPart& part, int partNumber, bool loading,
                                     const QString& errorMessage) {
  const QString label = errorMessage.isEmpty() ? part.label : errorMessage;
  QString caption;
  if (part.label == QStringLiteral("播放英音")) caption = QStringLiteral("英");
  if (part.label == QStringLiteral("播放美音")) caption = QStringLiteral("美");
  QString classes = QStringLiteral("korvale-audio-control");
  if (loading) classes += QStringLiteral(" korvale-loading");
  if (!errorMessage.isEmpty()) classes += QStringLiteral(" korvale-failed");
  return QStringLiteral(
             "<a class=\"%1\" href=\"korvale-action:audio?part=%2\" title=\"%3\" "
             "aria-label=\"%3\">%4%5</a>")
      .arg(classes, QString::number(partNumber), label.toHtmlEscaped(),
           QString::fromUtf8(kSpeakerIcon),
           caption.isEmpty() ? QString() : QStringLiteral("<span>%1</span>").arg(caption));
}

DictionaryEntryDocument buildDictionaryEntryDocument(
    Document& tree, const DictionaryEntryDocumentOptions& options) {
  DocumentBuilder builder(tree, options);
  builder.process(tree.root());
  DictionaryEntryDocument document;
  document.parts = builder.takeParts();
  const QString head = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta "
      "http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; img-src korvale-res:; media-src 'none'; style-src "
      "'unsafe-inline'; "
      "font-src 'none'; script-src 'none'; connect-src 'none'; frame-src 'none'; child-src 'none'; "
      "object-src 'none'; form-action 'none'; base-uri 'none'\"><style>");
  QByteArray html = head.toUtf8();
  html += documentStylesheet(options).toUtf8();
  html += "</style></head><body><div class=\"korvale-entry-root\">";
  html += QByteArray::fromStdString(innerHtml(tree.root()));
  html += "</div></body></html>";
  document.html = std::move(html);
  return document;
}

}  // namespace korvale::app
