// Enumerations with fixed upper-case wire texts, spelt the same in JSON and in database columns.
// An enumeration opts in by specialising EnumTexts with its texts in declaration order and the
// message that a stored text naming no variant fails with.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace korvale {

template <class E>
struct EnumTexts;  // static constexpr std::array<std::string_view, N> texts; invalid_message

template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::texts;
  EnumTexts<E>::invalid_message;
};

template <WireEnum E>
constexpr std::string_view to_text(E value) {
  return EnumTexts<E>::texts[static_cast<size_t>(value)];
}

// Exact, case-sensitive match of a wire text.
template <WireEnum E>
constexpr std::optional<E> parse_enum(std::string_view text) {
  const auto& texts = EnumTexts<E>::texts;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <WireEnum E>
constexpr size_t enum_count() {
  return EnumTexts<E>::texts.size();
}

}  // namespace korvale
