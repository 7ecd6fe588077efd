// PDF covers: the scoring of previews, the choice of page on PDFs drawn here with QPdfWriter,
// damaged files, and the store's cover file with its one-at-a-time generation.
#include "pdf_cover.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <atomic>
#include <vector>

#include "reading_library_store.hpp"

namespace korvale::app::reading {
namespace {

// A PDF with one page per colour (white pages are blank), an A5 portrait page each; `text` is drawn
// in small grey letters on the first page.
void writePdf(const QString& path, const std::vector<QColor>& pages, const QString& text = {}) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setResolution(72);
  QPainter painter(&writer);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) writer.newPage();
    const QRect area = painter.viewport();
    if (pages[i] != QColor(Qt::white)) painter.fillRect(area.adjusted(20, 20, -20, -20), pages[i]);
    if (i == 0 && !text.isEmpty()) {
      painter.setPen(Qt::lightGray);
      painter.drawText(30, 30, text);
    }
  }
}

QImage decoded(const std::optional<QByteArray>& bytes) {
  return bytes ? QImage::fromData(*bytes, "PNG") : QImage();
}

QColor centreOf(const QImage& image) {
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(PdfCoverScore, InkColourAndTheTextOfThePage) {
  const std::vector<uint8_t> white{255, 255, 255, 255}, red{0, 0, 255, 255},
      grey{100, 100, 100, 255};
  EXPECT_EQ(scorePdfCoverPreview({}), -100);
  EXPECT_EQ(scorePdfCoverPreview(std::vector<uint8_t>{1, 2, 3}), -100);
  EXPECT_EQ(scorePdfCoverPreview(white), -100);
  EXPECT_DOUBLE_EQ(scorePdfCoverPreview(red), 12);
  EXPECT_DOUBLE_EQ(scorePdfCoverPreview(grey), 4);
  struct Case {
    const char* text;
    double factor;
  };
  for (const auto& [text, factor] : std::vector<Case>{{"Copyright 2024", 0.15},
                                                      {"ALL RIGHTS RESERVED", 0.15},
                                                      {"isbn 978-7", 0.15},
                                                      {"版权所有", 0.15},
                                                      {"Table of Contents", 0.2},
                                                      {"CONTENTS", 0.2},
                                                      {"目录", 0.2},
                                                      {"Contents and copyright", 0.15},
                                                      {"discontents", 1},
                                                      {"contentsx", 1},
                                                      {"A Novel", 1}})
    EXPECT_DOUBLE_EQ(scorePdfCoverPreview(red, QString::fromUtf8(text)), 12 * factor) << text;
  // Half of the pixels inked black, none coloured: 2.
  const std::vector<uint8_t> half{0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_DOUBLE_EQ(scorePdfCoverPreview(half), 2);
}

TEST(PdfCoverRender, TheMostCoverLikeOfTheFirstPagesAt900Pixels) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    std::vector<QColor> pages;
    QString text;
    QColor expected;
  };
  const std::vector<Case> cases{
      {"blank first, coloured second", {Qt::white, Qt::red}, {}, Qt::red},
      {"coloured first keeps its place", {Qt::blue, Qt::blue}, {}, Qt::blue},
      {"all blank: the first page", {Qt::white, Qt::white}, {}, Qt::white},
      {"sixth page is never looked at",
       {Qt::white, Qt::white, Qt::white, Qt::white, Qt::white, Qt::red},
       {},
       Qt::white},
      {"a copyright page loses to a plain one",
       {Qt::darkGray, Qt::gray},
       "Copyright ISBN",
       Qt::gray},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.name) + ".pdf");
    writePdf(path, c.pages, c.text);
    const QImage cover = decoded(renderPdfCover(path));
    ASSERT_FALSE(cover.isNull()) << c.name;
    EXPECT_EQ(std::max(cover.width(), cover.height()), kPdfCoverSize) << c.name;
    EXPECT_LT(cover.width(), cover.height()) << c.name;
    EXPECT_EQ(centreOf(cover).rgb(), c.expected.rgb()) << c.name;
  }
}

TEST(PdfCoverRender, DamagedFilesGiveNoCover) {
  QTemporaryDir dir;
  writePdf(dir.filePath("good.pdf"), {Qt::red});
  QFile good(dir.filePath("good.pdf"));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray bytes = good.readAll();
  const std::vector<std::pair<const char*, QByteArray>> files{
      {"empty.pdf", {}},
      {"not-a-pdf.pdf", QByteArray(4096, 'x')},
      {"header-only.pdf", "%PDF-1.7\n%%EOF\n"},
      {"truncated.pdf", bytes.left(bytes.size() / 3)},
      {"garbage-after-header.pdf", "%PDF-1.4\n" + QByteArray(10 * 1024 * 1024, '\xff')},
  };
  for (const auto& [name, content] : files) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const auto cover = renderPdfCover(file.fileName());
    if (cover) {
      // poppler may repair a cut file; what it gives is then a real image.
      EXPECT_FALSE(decoded(cover).isNull()) << name;
    }
  }
  EXPECT_FALSE(renderPdfCover(dir.filePath("missing.pdf")));
  EXPECT_FALSE(renderPdfCover(dir.filePath("empty.pdf")));
  EXPECT_FALSE(renderPdfCover(dir.filePath("not-a-pdf.pdf")));
}

TEST(PdfCoverRender, JpegThumbnailsAndPixels) {
  const QByteArray pixels = QByteArray(8 * 4 * 4, '\0').replace(QByteArray(1, '\0'), "\xff");
  const QImage fromPixels = QImage::fromData(encodePdfJpegPixels(8, 4, pixels), "JPEG");
  ASSERT_FALSE(fromPixels.isNull());
  EXPECT_EQ(fromPixels.size(), QSize(8, 4));
  EXPECT_TRUE(encodePdfJpegPixels(8, 4, QByteArray(10, '\0')).isEmpty());
  QImage red(10, 20, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const QImage jpeg = QImage::fromData(encodePdfJpeg(red), "JPEG");
  ASSERT_FALSE(jpeg.isNull());
  EXPECT_GT(jpeg.pixelColor(5, 10).red(), 240);
}

// The store's cover file: a real PDF renderer counted, never replaced.
class ReadingCoverStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QTemporaryDir pdfs;
  std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
  ReadingLibraryStore store{dir.path(), countedOptions()};

  ReadingLibraryStore::Options countedOptions() {
    ReadingLibraryStore::Options options;
    options.renderPdfCover = [renders = renders](const QString& path) {
      ++*renders;
      return renderPdfCover(path);
    };
    return options;
  }
};

TEST_F(ReadingCoverStoreTest, PdfCoverIsRenderedOnceAndKept) {
  const QString pdf = pdfs.filePath("book.pdf");
  writePdf(pdf, {Qt::white, Qt::green});
  const ReadingBook book = store.importBook("book.pdf", pdf).result();
  std::vector<QFuture<std::optional<QString>>> requests;
  for (int i = 0; i < 3; ++i) requests.push_back(store.coverFile(book));
  std::optional<QString> first;
  for (auto& request : requests) {
    const auto cover = request.result();
    ASSERT_TRUE(cover);
    if (first) {
      EXPECT_EQ(*cover, *first);
    }
    first = cover;
  }
  EXPECT_EQ(*renders, 1);
  EXPECT_EQ(QFileInfo(*first).fileName(), "cover.bin");
  EXPECT_EQ(centreOf(QImage(*first, "PNG")).rgb(), QColor(Qt::green).rgb());
  EXPECT_FALSE(QFileInfo::exists(*first + ".tmp"));
  EXPECT_EQ(store.coverFile(book).result(), first);
  EXPECT_EQ(*renders, 1);
}

TEST_F(ReadingCoverStoreTest, MissingSourcesAndEmptyCoverFiles) {
  const QString pdf = pdfs.filePath("away.pdf");
  writePdf(pdf, {Qt::blue});
  const ReadingBook book = store.importBook("away.pdf", pdf).result();
  const QString moved = pdfs.filePath("moved.pdf");
  ASSERT_TRUE(QFile::rename(pdf, moved));
  EXPECT_FALSE(store.coverFile(book).result());
  EXPECT_EQ(*renders, 0);
  // Registered again at its new place, the next request renders it.
  const ReadingBook again = store.registerPdf(moved, "", "away").result();
  EXPECT_TRUE(store.coverFile(again).result());
  EXPECT_EQ(*renders, 1);

  // A damaged PDF gives none each time and is tried again.
  const QString damaged = pdfs.filePath("damaged.pdf");
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4\nnot really");
  file.close();
  const ReadingBook broken = store.registerPdf(damaged, "", "damaged").result();
  EXPECT_FALSE(store.coverFile(broken).result());
  EXPECT_FALSE(store.coverFile(broken).result());
  EXPECT_EQ(*renders, 3);
  EXPECT_FALSE(
      QFileInfo::exists(QDir(QString::fromStdString(broken.directoryPath)).filePath("cover.bin")));

  // An EPUB book whose cover file is empty has no cover; a PDF book then renders a new one.
  ReadingBook epub;
  epub.id = "e";
  epub.format = ReadingBookFormat::epub;
  epub.directoryPath = dir.filePath("books/e").toStdString();
  QDir().mkpath(QString::fromStdString(epub.directoryPath));
  QFile(QString::fromStdString(epub.directoryPath) + "/cover.bin").open(QIODevice::WriteOnly);
  EXPECT_FALSE(store.coverFile(epub).result());
  const QString pdfCover = QDir(QString::fromStdString(again.directoryPath)).filePath("cover.bin");
  QFile(pdfCover).open(QIODevice::WriteOnly | QIODevice::Truncate);
  EXPECT_EQ(store.coverFile(again).result(), pdfCover);
  EXPECT_GT(QFileInfo(pdfCover).size(), 0);
}

}  // namespace
}  // namespace korvale::app::reading
