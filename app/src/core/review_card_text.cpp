#include "core/review_card_text.hpp"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace korvale::app::core {
namespace {

const QRegularExpression& whitespaceRuns() {
  static const QRegularExpression runs(QStringLiteral("\\s+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  return runs;
}

// The whole-word pattern of a target; absent for a blank target, which has no words to find.
std::optional<QRegularExpression> wholeWordPattern(const QString& target) {
  const QStringList words = target.trimmed().split(whitespaceRuns(), Qt::SkipEmptyParts);
  if (words.isEmpty()) return std::nullopt;
  QStringList escaped;
  for (const QString& word : words) escaped << QRegularExpression::escape(word);
  return QRegularExpression(
      QStringLiteral("(^|[^A-Za-z0-9_])") + escaped.join(QStringLiteral("\\s+")) +
          QStringLiteral("(?=$|[^A-Za-z0-9_])"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool isAsciiLetterOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

}  // namespace

std::optional<QString> optionalText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> optionalText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return optionalText(std::optional<QString>(QString::fromStdString(*text)));
}

QString cloze(const QString& sentence, const QString& target) {
  const auto pattern = wholeWordPattern(target);
  if (!pattern) return sentence;
  const QRegularExpressionMatch match = pattern->match(sentence);
  if (!match.hasMatch()) return sentence;
  // The match begins with its boundary character (none at the start of the sentence).
  const qsizetype start = match.capturedStart(0) + match.capturedLength(1);
  const qsizetype end = match.capturedEnd(0);
  QString result = sentence;
  result.replace(start, end - start, QStringLiteral("____"));
  return result;
}

bool containsWholeWords(const QString& sentence, const QString& target) {
  const auto pattern = wholeWordPattern(target);
  return pattern && pattern->match(sentence).hasMatch();
}

QString spellingPrompt(const QString& context, const std::optional<QString>& meaning,
                       const QString& surface) {
  if (meaning) return *meaning;
  const QString hidden = cloze(context, surface);
  if (hidden != context) return hidden;
  QString hint = surface;
  for (qsizetype i = 1; i < hint.size(); ++i) {
    if (isAsciiLetterOrDigit(surface[i]) && isAsciiLetterOrDigit(surface[i - 1])) hint[i] = u'_';
  }
  return QStringLiteral("根据提示拼写：") + hint;
}

QString reviewPrompt(ReviewKind kind, const QString& surface, const std::optional<QString>& meaning,
                     const QString& context) {
  switch (kind) {
    case ReviewKind::reverseProduction:
      return meaning.value_or(surface);
    case ReviewKind::contextCloze:
      return cloze(context, surface);
    case ReviewKind::spelling:
      return spellingPrompt(context, meaning, surface);
    case ReviewKind::meaningRecall:
    case ReviewKind::audioRecognition:
    case ReviewKind::dictation:
    case ReviewKind::echoRepetition:
    case ReviewKind::spokenResponse:
      break;
  }
  return surface;
}

QString reviewAnswer(ReviewKind kind, const QString& surface,
                     const std::optional<QString>& meaning) {
  if (kind == ReviewKind::meaningRecall) return meaning.value_or(surface);
  return meaning ? surface + QStringLiteral(" · ") + *meaning : surface;
}

QString intervalLabel(double intervalDays) {
  if (!std::isfinite(intervalDays) || intervalDays < 0) return QStringLiteral("已重新安排");
  if (intervalDays >= 1) {
    return QString::number(static_cast<int64_t>(std::round(intervalDays))) + QStringLiteral(" 天");
  }
  const int64_t minutes =
      std::clamp<int64_t>(static_cast<int64_t>(std::round(intervalDays * 24 * 60)), 1, 1439);
  if (minutes < 60 || minutes % 60 != 0) return QString::number(minutes) + QStringLiteral(" 分钟");
  return QString::number(minutes / 60) + QStringLiteral(" 小时");
}

QString nextReviewLabel(const bridge::LearningItemDto* item, int64_t nowMs, const QTimeZone& zone) {
  if (!item) return QStringLiteral("未安排");
  std::optional<int64_t> earliestDue;
  for (const bridge::ReviewCardDto& card : item->reviewCards) {
    if (card.isEnabled && (!earliestDue || card.dueAtMs < *earliestDue)) earliestDue = card.dueAtMs;
  }
  if (!earliestDue) return QStringLiteral("待安排");
  // Calendar days, not 24-hour spans: a day of a clock change is 23 or 25 hours long.
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
  const QDate dueDate = QDateTime::fromMSecsSinceEpoch(*earliestDue, zone).date();
  const int64_t days = today.daysTo(dueDate);
  if (days < 1) return QStringLiteral("今天");
  if (days == 1) return QStringLiteral("明天");
  if (days < 7) return QString::number(days) + QStringLiteral(" 天后");
  return dueDate.toString(QStringLiteral("yyyy-MM-dd"));
}

LearningItemKind inferLearningItemKind(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype words = trimmed.split(whitespaceRuns(), Qt::SkipEmptyParts).size();
  static const QString stops = QStringLiteral(".!?。！？");
  const bool endsWithStop = !trimmed.isEmpty() && stops.contains(trimmed.back());
  if (words <= 7 && !endsWithStop) {
    return words < 2 ? LearningItemKind::word : LearningItemKind::phrase;
  }
  return LearningItemKind::sentence;
}

}  // namespace korvale::app::core

namespace korvale::app::core {

QString normalizedLearningText(const QString& text) {
  return text.normalized(QString::NormalizationForm_KC).toLower().simplified();
}

}  // namespace korvale::app::core
