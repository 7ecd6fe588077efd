#include "core/dto/library_dto.hpp"

namespace korvale::app::core {
namespace {

constexpr qsizetype kMaxCueIdLength = 524;
constexpr qsizetype kMaxTrackIdLength = 512;
constexpr qsizetype kMaxCueDigits = 10;
constexpr int64_t kMaxCueOrdinal = 2'147'483'647;

bool isCueIdSpace(QChar c) {
  return c.isSpace();
}

}  // namespace

SourceDto SourceDto::copyWith(std::optional<PlaybackProgressDto> newProgress,
                              std::optional<int64_t> newUpdatedAtMs) const {
  SourceDto copy = *this;
  copy.progress = std::move(newProgress);
  if (newUpdatedAtMs) copy.updatedAtMs = *newUpdatedAtMs;
  return copy;
}

std::optional<SubtitleCueReferenceDto> parseSubtitleCueId(const std::optional<QString>& text) {
  if (!text || text->size() > kMaxCueIdLength || *text != text->trimmed()) return std::nullopt;
  const qsizetype colon = text->indexOf(u':');
  if (colon < 1 || colon > kMaxTrackIdLength) return std::nullopt;
  const QStringView trackId = QStringView(*text).left(colon);
  const QStringView digits = QStringView(*text).mid(colon + 1);
  for (const QChar c : trackId) {
    if (isCueIdSpace(c)) return std::nullopt;
  }
  if (digits.isEmpty() || digits.size() > kMaxCueDigits) return std::nullopt;
  if (digits.size() > 1 && digits.front() == u'0') return std::nullopt;
  int64_t ordinal = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    ordinal = ordinal * 10 + (c.unicode() - u'0');
  }
  if (ordinal > kMaxCueOrdinal) return std::nullopt;
  return SubtitleCueReferenceDto{trackId.toString(), ordinal};
}

}  // namespace korvale::app::core
