// The EPUB reader: container, package document, spine with the navigation's titles, chapter
// documents with their links rewritten one folder down, resources and cover.
#include <QRegularExpression>
#include <map>
#include <set>

#include "ebook_parser.hpp"
#include "epub_archive.hpp"
#include "epub_paths.hpp"
#include "html_parser.hpp"
#include "html_selector.hpp"

namespace korvale::app::reading {
namespace epub {

struct ManifestItem {
  QString id, href, mediaType, properties;
};

struct NavigationEntry {
  QString title;
  int64_t level = 0;
};

// Lower-cased id to item, in document order (a later duplicate keeps the earlier position).
class Manifest {
 public:
  void insert(const QString& key, ManifestItem item) {
    auto [it, added] = _index.try_emplace(key, _items.size());
    if (added) {
      _items.push_back(std::move(item));
    } else {
      _items[it->second] = std::move(item);
    }
  }
  const ManifestItem* find(const QString& key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : &_items[it->second];
  }
  const std::vector<ManifestItem>& items() const { return _items; }

 private:
  std::map<QString, size_t> _index;
  std::vector<ManifestItem> _items;
};

using NavigationMap = std::map<QString, NavigationEntry>;
using ReadText = std::function<std::optional<QString>(const QString&)>;

NavigationMap parseEpubNavigation(const Manifest& manifest, const QString& opfText,
                                  const QString& opfFolder, const ReadText& readText);

}  // namespace epub

namespace {

using namespace epub;

QString textOf(const html::Node* node) {
  return node ? QString::fromStdString(node->textContent()) : QString();
}

bool isHtmlItem(const ManifestItem& item) {
  const QString type = item.mediaType.toLower();
  return type.contains(QStringLiteral("xhtml")) || type.contains(QStringLiteral("html")) ||
         isHtmlPath(item.href);
}

Manifest parseManifest(const QString& opf) {
  static const QRegularExpression itemTag(QStringLiteral(R"(<item\b[^>]*>)"),
                                          QRegularExpression::CaseInsensitiveOption);
  Manifest manifest;
  auto matches = itemTag.globalMatch(opf);
  while (matches.hasNext()) {
    const QString tag = matches.next().captured(0);
    const QString id = attributeFromRawTag(tag, QStringLiteral("id")).value_or(QString()).trimmed();
    const QString href =
        attributeFromRawTag(tag, QStringLiteral("href")).value_or(QString()).trimmed();
    if (id.isEmpty() || href.isEmpty()) continue;
    manifest.insert(
        id.toLower(),
        {id, href, attributeFromRawTag(tag, QStringLiteral("media-type")).value_or(QString()),
         attributeFromRawTag(tag, QStringLiteral("properties")).value_or(QString())});
  }
  return manifest;
}

QStringList parseSpineIds(const QString& opf) {
  static const QRegularExpression itemref(QStringLiteral(R"(<itemref\b[^>]*>)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QStringList ids;
  auto matches = itemref.globalMatch(opf);
  while (matches.hasNext()) {
    const QString id = attributeFromRawTag(matches.next().captured(0), QStringLiteral("idref"))
                           .value_or(QString())
                           .trimmed();
    if (!id.isEmpty()) ids.append(id);
  }
  return ids;
}

QString firstTagText(const QString& text) {
  static const QRegularExpression title(
      QStringLiteral(R"(<(?:[A-Za-z0-9_-]+:)?title\b[^>]*>([\s\S]*?)</(?:[A-Za-z0-9_-]+:)?title>)"),
      QRegularExpression::CaseInsensitiveOption);
  const auto match = title.match(text);
  if (!match.hasMatch()) return {};
  const auto fragment = html::parseHtmlFragment(match.captured(1).toStdString());
  return textOf(fragment->root());
}

QString chapterTitleFromHtml(const QString& text) {
  static const html::Selector selectors[] = {html::Selector("h1"), html::Selector("h2"),
                                             html::Selector("h3"), html::Selector("title")};
  const auto document = html::parseHtmlDocument(text.toStdString());
  for (const auto& selector : selectors) {
    const QString found = textOf(html::querySelector(document->root(), selector)).trimmed();
    if (!found.isEmpty()) return cleanInlineText(found);
  }
  return {};
}

QString rewriteRelativeResourceUrl(const QString& value, const QString& baseFolder) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(QStringLiteral("//")))
    return value;
  if (scheme.match(trimmed).hasMatch()) return value;
  qsizetype cut = trimmed.size();
  for (QChar mark : {QChar(u'?'), QChar(u'#')}) {
    const qsizetype at = trimmed.indexOf(mark);
    if (at >= 0) cut = std::min(cut, at);
  }
  const QString path = trimmed.left(cut), suffix = trimmed.mid(cut);
  if (path.isEmpty()) return value;
  const QString decoded = decodeUrlPath(path);
  const QString resolved =
      cleanRelativePath(baseFolder.isEmpty() ? decoded : posixJoin(baseFolder, decoded));
  if (resolved.isEmpty()) return value;
  return QStringLiteral("../") + resolved + suffix;
}

QString rewriteEpubResourceLinks(const QString& text, const QString& chapterPath) {
  static const QRegularExpression attribute(
      QStringLiteral(R"(\b(href|xlink:href|src)\s*=\s*(["'])([^"']*)\2)"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression styleUrl(QStringLiteral(R"(url\(\s*(["']?)([^"')]+)\1\s*\))"),
                                           QRegularExpression::CaseInsensitiveOption);
  const QString base = posixDirectory(chapterPath);
  const auto replaceAll = [](const QString& input, const QRegularExpression& pattern,
                             auto&& replacement) {
    QString out;
    out.reserve(input.size() + input.size() / 16);
    qsizetype last = 0;
    auto matches = pattern.globalMatch(input);
    while (matches.hasNext()) {
      const auto match = matches.next();
      out.append(QStringView(input).mid(last, match.capturedStart(0) - last));
      out.append(replacement(match));
      last = match.capturedEnd(0);
    }
    out.append(QStringView(input).mid(last));
    return out;
  };
  const QString withAttributes = replaceAll(text, attribute, [&](const QRegularExpressionMatch& m) {
    return m.captured(1) + u'=' + m.captured(2) + rewriteRelativeResourceUrl(m.captured(3), base) +
           m.captured(2);
  });
  return replaceAll(withAttributes, styleUrl, [&](const QRegularExpressionMatch& m) {
    return QStringLiteral("url(") + m.captured(1) +
           rewriteRelativeResourceUrl(m.captured(2), base) + m.captured(1) + u')';
  });
}

QString htmlHeadInner(const QString& text) {
  static const QRegularExpression head(QStringLiteral(R"(<head\b[^>]*>([\s\S]*?)</head>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto match = head.match(text);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString htmlBodyInner(const QString& text) {
  static const QRegularExpression body(QStringLiteral(R"(<body\b[^>]*>([\s\S]*?)</body>)"),
                                       QRegularExpression::CaseInsensitiveOption);
  const auto match = body.match(text);
  return match.hasMatch() ? match.captured(1) : text;
}

class EpubReader {
 public:
  EpubReader(QByteArrayView bytes, const QString& fileName) : _archive(bytes), _fileName(fileName) {
    for (const auto& entry : _archive.entries()) {
      const QString path = cleanRelativePath(QString::fromStdString(entry.name));
      auto [it, added] = _entryIndex.try_emplace(path, _order.size());
      if (added) {
        _order.push_back({path, &entry});
      } else {
        _order[it->second].entry = &entry;
      }
    }
    if (auto empty = _entryIndex.find(QString()); empty != _entryIndex.end()) {
      _order[empty->second].entry = nullptr;
      _entryIndex.erase(empty);
    }
  }

  ParsedEbook parse() {
    const QString opfPath = findOpfPath();
    if (opfPath.isEmpty()) throw EbookFormatError("EPUB 中没有找到 OPF 目录文件");
    const auto opf = readText(cleanRelativePath(opfPath));
    if (!opf || opf->trimmed().isEmpty()) throw EbookFormatError("EPUB OPF 内容为空");
    _opfFolder = posixDirectory(opfPath);
    if (_opfFolder == QStringLiteral(".")) _opfFolder.clear();
    ParsedEbook book;
    book.format = ReadingBookFormat::epub;
    const QString title = cleanInlineText(firstTagText(*opf));
    book.title = title.isEmpty() ? titleFromFileName(_fileName) : title.toStdString();
    const Manifest manifest = parseManifest(*opf);
    const QStringList spine = parseSpineIds(*opf);
    const auto navigation = parseEpubNavigation(
        manifest, *opf, _opfFolder, [this](const QString& path) { return readText(path); });

    for (const QString& id : spine) {
      const ManifestItem* item = manifest.find(id.toLower());
      if (!item || !isHtmlItem(*item)) continue;
      const QString decoded = decodeUrlPath(item->href.section(u'#', 0, 0).section(u'?', 0, 0));
      const auto entry = navigation.find(cleanRelativePath(posixJoin(_opfFolder, decoded)));
      if (entry == navigation.end()) {
        addHtmlChapter(book, item->href, std::nullopt, 0, true);
      } else {
        addHtmlChapter(book, item->href, entry->second.title, entry->second.level, true);
      }
    }
    if (book.chapters.empty()) {
      for (const auto& item : manifest.items()) {
        if (isHtmlItem(item)) addHtmlChapter(book, item.href, std::nullopt, 0, true);
      }
    }
    if (book.chapters.empty()) {
      QStringList paths;
      for (const auto& file : _order) {
        if (file.entry) paths.append(file.path);
      }
      std::sort(paths.begin(), paths.end());
      for (const QString& path : paths) {
        if (isHtmlPath(path)) addHtmlChapter(book, path, std::nullopt, 0, false);
      }
    }
    if (book.chapters.empty()) throw EbookFormatError("EPUB 中没有可阅读的 HTML/XHTML 内容");
    for (const auto& file : _order) {
      if (!file.entry || !file.entry->isFile || isHtmlPath(file.path)) continue;
      book.resources.emplace_back(file.path.toStdString(), _archive.read(*file.entry));
    }
    book.coverBytes = coverBytes(*opf, manifest);
    return book;
  }

 private:
  struct File {
    QString path;
    const EpubArchive::Entry* entry;
  };

  const EpubArchive::Entry* fileAt(const QString& path) const {
    auto it = _entryIndex.find(path);
    if (it == _entryIndex.end()) return nullptr;
    const auto* entry = _order[it->second].entry;
    return entry && entry->isFile ? entry : nullptr;
  }

  std::optional<QString> readText(const QString& path) const {
    const auto* entry = fileAt(cleanRelativePath(path));
    if (!entry) return std::nullopt;
    return QString::fromUtf8(_archive.read(*entry));
  }

  QString findOpfPath() const {
    if (auto container = readText(QStringLiteral("META-INF/container.xml"))) {
      if (auto path =
              attributeFromTag(*container, QStringLiteral("rootfile"), QStringLiteral("full-path")))
        return *path;
    }
    for (const auto& file : _order) {
      if (file.entry && file.path.toLower().endsWith(QStringLiteral(".opf"))) return file.path;
    }
    return {};
  }

  void addHtmlChapter(ParsedEbook& book, const QString& href,
                      const std::optional<QString>& fallbackTitle, int64_t level,
                      bool relativeToOpf) {
    const QString joined =
        relativeToOpf && !_opfFolder.isEmpty() ? posixJoin(_opfFolder, href) : href;
    const QString path = cleanRelativePath(joined);
    if (path.isEmpty() || !_taken.insert(path).second) return;
    const auto text = readText(path);
    if (!text || text->trimmed().isEmpty()) return;
    const QString ownTitle = chapterTitleFromHtml(*text);
    const QString rewritten = rewriteEpubResourceLinks(*text, path);
    QString title;
    if (fallbackTitle && !fallbackTitle->trimmed().isEmpty()) {
      title = fallbackTitle->trimmed();
    } else if (!ownTitle.trimmed().isEmpty()) {
      title = ownTitle;
    } else {
      title = QStringLiteral("第 %1 章").arg(book.chapters.size() + 1);
    }
    const std::string titleText = title.toStdString();
    book.chapters.push_back({titleText,
                             readerHtmlDocument(htmlBodyInner(rewritten).toStdString(), titleText,
                                                htmlHeadInner(rewritten).toStdString()),
                             level});
  }

  std::optional<QByteArray> coverBytes(const QString& opf, const Manifest& manifest) const {
    static const QRegularExpression metaTag(QStringLiteral(R"(<meta\b[^>]*>)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression namedCover(QStringLiteral(R"(name\s*=\s*["']cover["'])"),
                                               QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> coverId;
    auto metas = metaTag.globalMatch(opf);
    while (!coverId && metas.hasNext()) {
      const QString tag = metas.next().captured(0);
      if (namedCover.match(tag).hasMatch())
        coverId = attributeFromRawTag(tag, QStringLiteral("content"));
    }
    std::vector<const ManifestItem*> candidates;
    for (const auto& item : manifest.items()) {
      if (item.properties.toLower().contains(QStringLiteral("cover-image")) ||
          (coverId && item.id == *coverId))
        candidates.push_back(&item);
    }
    for (const auto& item : manifest.items()) {
      if (item.href.toLower().contains(QStringLiteral("cover")) &&
          item.mediaType.toLower().startsWith(QStringLiteral("image/")))
        candidates.push_back(&item);
    }
    for (const auto* item : candidates) {
      const auto* entry = fileAt(
          cleanRelativePath(_opfFolder.isEmpty() ? item->href : posixJoin(_opfFolder, item->href)));
      if (entry) return _archive.read(*entry);
    }
    return std::nullopt;
  }

  EpubArchive _archive;
  QString _fileName;
  QString _opfFolder;
  std::vector<File> _order;
  std::map<QString, size_t> _entryIndex;
  std::set<QString> _taken;
};

}  // namespace

ParsedEbook parseEpub(QByteArrayView bytes, const QString& fileName) {
  return EpubReader(bytes, fileName).parse();
}

// ---- Navigation ----------------------------------------------------------------------------

namespace epub {
namespace {

bool isTocNavigationElement(const html::Node* element) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  for (const auto& attribute : element->attributes()) {
    const QString name = QString::fromStdString(attribute.name).toLower();
    if (!name.endsWith(QStringLiteral("type")) && name != QStringLiteral("role")) continue;
    const QStringList words =
        QString::fromStdString(attribute.value).toLower().split(blanks, Qt::SkipEmptyParts);
    if (words.contains(QStringLiteral("toc")) || words.contains(QStringLiteral("doc-toc")))
      return true;
  }
  return false;
}

std::vector<std::pair<QString, NavigationEntry>> parseHtmlNavigation(const QString& text,
                                                                     const QString& path) {
  static const html::Selector navSelector("nav");
  static const html::Selector linkSelector("a[href]");
  std::vector<std::pair<QString, NavigationEntry>> entries;
  const auto document = html::parseHtmlDocument(text.toStdString());
  const auto navs = html::querySelectorAll(document->root(), navSelector);
  const html::Node* chosen = nullptr;
  for (const auto* nav : navs) {
    if (isTocNavigationElement(nav)) {
      chosen = nav;
      break;
    }
  }
  if (!chosen && navs.size() == 1) chosen = navs.front();
  if (!chosen) return entries;
  const QString folder = posixDirectory(path);
  for (const auto* link : html::querySelectorAll(chosen, linkSelector)) {
    const QString label = cleanInlineText(textOf(link));
    const QString target =
        resolveEpubPath(folder, QString::fromStdString(*link->attribute("href")));
    if (label.isEmpty() || target.isEmpty()) continue;
    int64_t items = 0;
    for (const html::Node* up = link->parentElement(); up && up != chosen;
         up = up->parentElement()) {
      if (up->is("li")) ++items;
    }
    entries.push_back({target, {label, std::max<int64_t>(0, items - 1)}});
  }
  return entries;
}

const html::Node* firstChildNamed(const html::Node* node, std::string_view name) {
  for (const auto* child = node->firstElementChild(); child; child = child->nextElementSibling()) {
    if (child->is(name)) return child;
  }
  return nullptr;
}

std::vector<std::pair<QString, NavigationEntry>> parseNcxNavigation(const QString& text,
                                                                    const QString& path) {
  static const html::Selector pointSelector("navpoint");
  static const html::Selector textSelector("text");
  std::vector<std::pair<QString, NavigationEntry>> entries;
  // gumbo matches an end tag of an unknown element against any open unknown element, so a
  // self-closed <content/> would swallow the </navPoint> after it; written out as a start and an
  // end tag, the XML nests as its author meant, as a conforming HTML parser reads it.
  static const QRegularExpression selfClosed(
      QStringLiteral(R"(<([A-Za-z][\w:.-]*)(\s[^<>]*?)?/>)"));
  QString expanded = text;
  expanded.replace(selfClosed, QStringLiteral("<\\1\\2></\\1>"));
  const auto document = html::parseHtmlDocument(expanded.toStdString());
  const QString folder = posixDirectory(path);
  for (const auto* point : html::querySelectorAll(document->root(), pointSelector)) {
    const auto* navLabel = firstChildNamed(point, "navlabel");
    const QString label =
        navLabel ? cleanInlineText(textOf(html::querySelector(navLabel, textSelector))) : QString();
    const auto* content = firstChildNamed(point, "content");
    const std::string* src = content ? content->attribute("src") : nullptr;
    const QString target =
        resolveEpubPath(folder, src ? QString::fromStdString(*src).trimmed() : QString());
    if (label.isEmpty() || target.isEmpty()) continue;
    int64_t level = 0;
    for (const html::Node* up = point->parentElement(); up; up = up->parentElement()) {
      if (up->is("navpoint")) ++level;
    }
    entries.push_back({target, {label, level}});
  }
  return entries;
}

}  // namespace

NavigationMap parseEpubNavigation(const Manifest& manifest, const QString& opfText,
                                  const QString& opfFolder, const ReadText& readText) {
  static const QRegularExpression blanks(QStringLiteral(R"(\s+)"));
  std::vector<const ManifestItem*> candidates;
  const auto add = [&](const ManifestItem* item) {
    if (item && std::find(candidates.begin(), candidates.end(), item) == candidates.end())
      candidates.push_back(item);
  };
  for (const auto& item : manifest.items()) {
    if (item.properties.toLower().split(blanks, Qt::SkipEmptyParts).contains(QStringLiteral("nav")))
      add(&item);
  }
  if (auto toc = attributeFromTag(opfText, QStringLiteral("spine"), QStringLiteral("toc"))) {
    if (!toc->trimmed().isEmpty()) add(manifest.find(toc->trimmed().toLower()));
  }
  for (const auto& item : manifest.items()) {
    if (item.mediaType.toLower() == QStringLiteral("application/x-dtbncx+xml")) add(&item);
  }
  NavigationMap map;
  for (const auto* item : candidates) {
    const QString decoded = decodeUrlPath(item->href.section(u'#', 0, 0).section(u'?', 0, 0));
    const QString path =
        cleanRelativePath(opfFolder.isEmpty() ? decoded : posixJoin(opfFolder, decoded));
    const auto text = readText(path);
    if (!text || text->trimmed().isEmpty()) continue;
    const auto entries = item->mediaType.toLower().contains(QStringLiteral("dtbncx"))
                             ? parseNcxNavigation(*text, path)
                             : parseHtmlNavigation(*text, path);
    for (const auto& [target, entry] : entries) map.try_emplace(target, entry);
  }
  return map;
}

}  // namespace epub
}  // namespace korvale::app::reading
