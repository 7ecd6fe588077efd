// British and American pronunciation: the language tag of the system voice, the one-character
// label captions are made of, and the codes the online voice uses.
#pragma once

#include <QString>

namespace korvale::app {

enum class DictionaryPronunciationAccent { british = 0, american = 1 };

inline QString languageTag(DictionaryPronunciationAccent accent) {
  return accent == DictionaryPronunciationAccent::british ? QStringLiteral("en-GB")
                                                          : QStringLiteral("en-US");
}
// "英" or "美".
inline QString accentLabel(DictionaryPronunciationAccent accent) {
  return accent == DictionaryPronunciationAccent::british ? QStringLiteral("英")
                                                          : QStringLiteral("美");
}
// "british" or "american".
inline QString accentName(DictionaryPronunciationAccent accent) {
  return accent == DictionaryPronunciationAccent::british ? QStringLiteral("british")
                                                          : QStringLiteral("american");
}
// The online voice's `type`: "1" British, "2" American.
inline QString onlineVoiceType(DictionaryPronunciationAccent accent) {
  return accent == DictionaryPronunciationAccent::british ? QStringLiteral("1")
                                                          : QStringLiteral("2");
}

}  // namespace korvale::app
