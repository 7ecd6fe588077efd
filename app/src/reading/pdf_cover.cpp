#include "pdf_cover.hpp"

#include <poppler-qt6.h>

#include <QBuffer>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace korvale::app::reading {
namespace {

constexpr int kCoverCandidatePages = 5;
constexpr int kJpegQuality = 88;

// poppler reports every oddity of a damaged file on stderr; a bad PDF here only means no cover.
void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
  });
}

// The page rendered whole at `longerSide` pixels on its longer side (ARGB32: blue, green, red,
// alpha in memory); null when the page has no area or poppler gives no bitmap.
QImage renderPageAt(const Poppler::Page& page, int longerSide) {
  const QSizeF points = page.pageSizeF();
  if (!(points.width() > 0) || !(points.height() > 0)) return {};
  const double scale = longerSide / std::max(points.width(), points.height());
  const int width = int(std::lround(points.width() * scale));
  const int height = int(std::lround(points.height() * scale));
  if (width < 1 || height < 1) return {};
  QImage image = page.renderToImage(72.0 * scale, 72.0 * scale, 0, 0, width, height);
  if (image.isNull()) return {};
  return image.format() == QImage::Format_ARGB32 ? image
                                                 : image.convertToFormat(QImage::Format_ARGB32);
}

std::span<const uint8_t> pixelBytes(const QImage& image) {
  return {image.constBits(), size_t(image.sizeInBytes())};
}

bool mentionsCopyright(const QString& text) {
  static const QStringList marks{QStringLiteral("copyright"), QStringLiteral("all rights reserved"),
                                 QStringLiteral("isbn"), QStringLiteral("版权")};
  return std::any_of(marks.begin(), marks.end(),
                     [&](const QString& mark) { return text.contains(mark, Qt::CaseInsensitive); });
}

bool mentionsContents(const QString& text) {
  static const QRegularExpression word(QStringLiteral("\\bcontents\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
  return word.match(text).hasMatch() || text.contains(QStringLiteral("目录"));
}

}  // namespace

double scorePdfCoverPreview(std::span<const uint8_t> pixels, QStringView text) {
  const size_t count = pixels.size() / 4;
  if (count == 0) return -100;
  size_t inked = 0, coloured = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t a = pixels[4 * i], b = pixels[4 * i + 1], c = pixels[4 * i + 2];
    if (std::max({a, b, c}) - std::min({a, b, c}) > 35) ++coloured;
    if (int(a) + int(b) + int(c) < 3 * 225) ++inked;
  }
  if (double(inked) < 0.005 * double(count)) return -100;
  double score = 4.0 * double(inked) / double(count) + 8.0 * double(coloured) / double(count);
  const QString content = text.toString();
  if (mentionsCopyright(content)) {
    score *= 0.15;
  } else if (mentionsContents(content)) {
    score *= 0.2;
  }
  return score;
}

QByteArray encodePdfJpegPixels(int width, int height, QByteArray pixels) {
  if (width < 1 || height < 1 || pixels.size() < qsizetype(width) * height * 4) return {};
  // The bytes stay alive with `pixels` for as long as the image that reads them.
  const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), width, height,
                     qsizetype(width) * 4, QImage::Format_ARGB32);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", kJpegQuality)) return {};
  return jpeg;
}

QByteArray encodePdfJpeg(const QImage& bitmap) {
  const QImage pixels = bitmap.format() == QImage::Format_ARGB32
                            ? bitmap
                            : bitmap.convertToFormat(QImage::Format_ARGB32);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!pixels.save(&buffer, "JPEG", kJpegQuality)) return {};
  return jpeg;
}

std::optional<QByteArray> renderPdfPageThumbnail(const Poppler::Page& page, bool jpeg) {
  const QImage image = renderPageAt(page, kPdfCoverSize);
  if (image.isNull()) return std::nullopt;
  if (jpeg) return encodePdfJpeg(image);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
  return png;
}

std::optional<QByteArray> renderPdfCover(const QString& path) {
  quietPoppler();
  const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
  if (!document || document->isLocked() || document->numPages() < 1) return std::nullopt;
  document->setRenderHint(Poppler::Document::Antialiasing);
  document->setRenderHint(Poppler::Document::TextAntialiasing);
  const int candidates = std::min(document->numPages(), kCoverCandidatePages);
  int bestPage = 0;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (int index = 0; index < candidates; ++index) {
    const std::unique_ptr<Poppler::Page> page = document->page(index);
    if (!page) continue;
    const QImage preview = renderPageAt(*page, kPdfCoverPreviewSize);
    if (preview.isNull()) continue;
    const double score = scorePdfCoverPreview(pixelBytes(preview), page->text(QRectF()));
    // A later page has to be clearly better to replace an earlier one.
    if (score > bestScore + 0.02) {
      bestScore = score;
      bestPage = index;
    }
  }
  const std::unique_ptr<Poppler::Page> best = document->page(bestPage);
  if (!best) return std::nullopt;
  return renderPdfPageThumbnail(*best);
}

}  // namespace korvale::app::reading
