// The texts the facade makes for learning items and review cards: a card's prompt and answer by
// its kind (with the cloze of a sentence and the spelling hint), the label of a scheduled
// interval and of an item's next review, the kind of a looked-up text, and the facade's rule for
// optional texts.
#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>
#include <string>

#include "core/dto/learning_enums.hpp"
#include "wire/learning.hpp"

namespace korvale::app::core {

// Trimmed, and absent when absent or empty after trimming.
std::optional<QString> optionalText(const std::optional<QString>& text);
std::optional<QString> optionalText(const std::optional<std::string>& text);

// The sentence with the first whole-word, case-insensitive match of the target (its words joined
// by any white space) replaced by "____"; the sentence unchanged without a match.
QString cloze(const QString& sentence, const QString& target);
// Whether the sentence holds the target as whole words, as cloze() finds it.
bool containsWholeWords(const QString& sentence, const QString& target);

// The meaning; else the cloze of the context when it hides something; else "根据提示拼写：" and
// the surface with every ASCII letter or digit after another one turned into "_".
QString spellingPrompt(const QString& context, const std::optional<QString>& meaning,
                       const QString& surface);
QString reviewPrompt(ReviewKind kind, const QString& surface, const std::optional<QString>& meaning,
                     const QString& context);
QString reviewAnswer(ReviewKind kind, const QString& surface,
                     const std::optional<QString>& meaning);

// A scheduled interval in days as text: whole days from one day on, minutes or whole hours
// below, "已重新安排" for a negative or non-finite interval.
QString intervalLabel(double intervalDays);

// When the item's next card is due, counted in calendar days of `zone` from `nowMs`: "今天",
// "明天", "N 天后" up to six days, the date from seven on; "待安排" without an enabled card and
// "未安排" without an item.
QString nextReviewLabel(const bridge::LearningItemDto* item, int64_t nowMs,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

// A word or a phrase for up to seven words without a closing stop, else a sentence.
LearningItemKind inferLearningItemKind(const QString& text);

}  // namespace korvale::app::core

namespace korvale::app::core {

// The backend's normalised form of a learning item's text: NFKC, lower case one code point at a
// time, white-space runs as one blank, the ends trimmed. The learning snapshot is keyed by it.
QString normalizedLearningText(const QString& text);

}  // namespace korvale::app::core
