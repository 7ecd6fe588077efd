// Covers of PDF books: a few of the first pages are rendered small and scored for how much they
// look like a cover (ink and colour, less for copyright and contents pages); the best one becomes a
// 900-pixel PNG. Rendering goes through poppler; a file poppler cannot open, a locked (encrypted)
// document or one without pages gives none. Everything here blocks: callers run it off the UI
// thread (the store's coverFile does).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>

namespace Poppler {
class Page;
}

namespace korvale::app::reading {

// Longer side of a cover and of a scoring preview, in pixels.
inline constexpr int kPdfCoverSize = 900;
inline constexpr int kPdfCoverPreviewSize = 180;

// PNG bytes of the page that looks most like a cover among the first five.
std::optional<QByteArray> renderPdfCover(const QString& path);
// The whole page at 900 pixels on its longer side, as PNG (or JPEG); none when the page has no
// area or cannot be rendered.
std::optional<QByteArray> renderPdfPageThumbnail(const Poppler::Page& page, bool jpeg = false);
// JPEG (quality 88) of a rendered page, or of width x height pixels of four bytes each in blue,
// green, red, alpha order.
QByteArray encodePdfJpeg(const QImage& bitmap);
QByteArray encodePdfJpegPixels(int width, int height, QByteArray pixels);
// Four bytes per pixel; -100 for no pixels or a blank page, up to 12 for a full-colour page.
double scorePdfCoverPreview(std::span<const uint8_t> pixels, QStringView text = {});

}  // namespace korvale::app::reading
