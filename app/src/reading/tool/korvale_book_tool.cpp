// korvale-book-tool: reads a book as the import does, for reproducing fuzzer findings and checking
// books by hand. "parse FILE" prints the parsed book; "import ROOT FILE" imports it into a library
// rooted at ROOT and prints the saved record. A book the readers refuse exits 2 with its message
// alone on stderr; any other failure exits 1.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "ebook_parser.hpp"
#include "reading_library_store.hpp"

using namespace korvale::app::reading;

namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

int parse(const QString& path) {
  const QByteArray bytes = readFile(path);
  const ParsedEbook book = parseEbookBytes(bytes, QFileInfo(path).fileName(), true);
  Json out;
  out["title"] = book.title;
  out["format"] = storageKey(book.format);
  out["chapters"] = Json::array();
  for (const auto& chapter : book.chapters)
    out["chapters"].push_back(
        {{"title", chapter.title}, {"level", chapter.level}, {"html", chapter.html}});
  out["resources"] = Json::array();
  for (const auto& [name, data] : book.resources)
    out["resources"].push_back({{"path", name}, {"size", data.size()}});
  out["coverSize"] = book.coverBytes ? Json(book.coverBytes->size()) : Json(nullptr);
  std::puts(out.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  return 0;
}

int import(const QString& root, const QString& path) {
  ReadingLibraryStore store(root);
  const ReadingBook book = store.importBook(QFileInfo(path).fileName(), path).result();
  std::puts(book.toJson().dump(2).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = application.arguments();
  try {
    if (args.size() == 3 && args[1] == QStringLiteral("parse")) return parse(args[2]);
    if (args.size() == 4 && args[1] == QStringLiteral("import")) return import(args[2], args[3]);
    std::fputs("usage: korvale-book-tool parse FILE | import ROOT FILE\n", stderr);
    return 1;
  } catch (const EbookFormatError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvale-book-tool: %s\n", error.what());
    return 1;
  }
}
