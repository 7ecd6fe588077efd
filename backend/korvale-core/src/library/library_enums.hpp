// Enumerations of the library store with fixed upper-case wire texts, spelt the same in JSON and
// in database columns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "codec/enum_text.hpp"

namespace korvale::library {

enum class ManagedAssetKind : uint8_t { Media, Subtitle, SelectedRecording, Dictionary };
enum class MediaKind : uint8_t { Audio, Video };
enum class LocalAssetAvailability : uint8_t { Available, Unavailable, Corrupt };
enum class StoredSubtitleFormat : uint8_t { Srt, WebVtt, Lrc };

}  // namespace korvale::library

namespace korvale {

template <>
struct EnumTexts<library::ManagedAssetKind> {
  static constexpr std::array<std::string_view, 4> texts = {"MEDIA", "SUBTITLE",
                                                            "SELECTED_RECORDING", "DICTIONARY"};
  static constexpr std::string_view invalid_message = "invalid managed asset kind";
};
template <>
struct EnumTexts<library::MediaKind> {
  static constexpr std::array<std::string_view, 2> texts = {"AUDIO", "VIDEO"};
  static constexpr std::string_view invalid_message = "invalid media kind";
};
template <>
struct EnumTexts<library::LocalAssetAvailability> {
  static constexpr std::array<std::string_view, 3> texts = {"AVAILABLE", "UNAVAILABLE", "CORRUPT"};
  static constexpr std::string_view invalid_message = "invalid local asset availability";
};
template <>
struct EnumTexts<library::StoredSubtitleFormat> {
  static constexpr std::array<std::string_view, 3> texts = {"SRT", "WEB_VTT", "LRC"};
  static constexpr std::string_view invalid_message = "invalid subtitle format";
};

}  // namespace korvale
