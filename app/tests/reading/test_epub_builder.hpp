// Builds small EPUB (ZIP) archives in memory for the tests, through libzip.
#pragma once

#include <zip.h>

#include <QByteArray>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvale::app::reading::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool store = false;  // stored instead of deflated
};

inline QByteArray buildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip open");
  zip_source_keep(buffer);
  for (const auto& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip add");
    if (entry.store) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip close");
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  QByteArray bytes(qsizetype(size), Qt::Uninitialized);
  zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

struct EpubChapter {
  std::string file;  // relative to OEBPS
  std::string title;
  std::string body;
};

// An EPUB 3 book under OEBPS with a navigation document listing every chapter.
inline QByteArray buildEpub(const std::string& title, const std::vector<EpubChapter>& chapters,
                            std::vector<ZipEntry> extra = {}) {
  std::string manifest, spine, nav;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += "<item id=\"" + id + "\" href=\"" + chapters[i].file +
                "\" media-type=\"application/xhtml+xml\"/>\n";
    spine += "<itemref idref=\"" + id + "\"/>\n";
    nav += "<li><a href=\"" + chapters[i].file + "\">" + chapters[i].title + "</a></li>\n";
  }
  std::vector<ZipEntry> entries{
      {"mimetype", "application/epub+zip", true},
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" "
       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
       "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
       "media-type=\"application/oebps-package+xml\"/>"
       "</rootfiles></container>"},
      {"OEBPS/content.opf",
       "<?xml version=\"1.0\"?><package version=\"3.0\" xmlns=\"http://www.idpf.org/2007/opf\">"
       "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
           title +
           "</dc:title></metadata><manifest>\n<item id=\"nav\" href=\"nav.xhtml\" "
           "properties=\"nav\" "
           "media-type=\"application/xhtml+xml\"/>\n" +
           manifest + "</manifest><spine>\n" + spine + "</spine></package>"},
      {"OEBPS/nav.xhtml",
       "<html><body><nav epub:type=\"toc\"><ol>" + nav + "</ol></nav></body></html>"},
  };
  for (const auto& chapter : chapters) {
    entries.push_back({"OEBPS/" + chapter.file, "<html><head><title>" + chapter.title +
                                                    "</title></head><body>" + chapter.body +
                                                    "</body></html>"});
  }
  for (auto& entry : extra) entries.push_back(std::move(entry));
  return buildZip(entries);
}

}  // namespace korvale::app::reading::testing
