// Every place that pronounces a word or an example sentence goes through the speech player: it
// decides which source is tried in which order (the dictionary's recordings, the online voice,
// the caller's own audio, the system voice) and gives up silently when a newer request or an
// interruption overtook the attempt. Static; UI event loop only.
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "dictionary_pronunciation_accent.hpp"

namespace korvale::app {

class DictionaryBackend;
class DictionaryPronunciationService;
class DictionaryRecordedPronunciation;

enum class DictionarySpeechSource { online, packaged, system, failed };

using PlayPackaged = std::function<QFuture<bool>()>;

class DictionarySpeechPlayer {
 public:
  // Installs a recorded pronunciation bound to the backend (the previous one is disposed).
  static void configureBackend(std::shared_ptr<DictionaryBackend> backend);
  static std::shared_ptr<DictionaryRecordedPronunciation> recordedPronunciation();

  static QFuture<DictionarySpeechSource> playWord(
      DictionaryPronunciationAccent accent, std::shared_ptr<DictionaryPronunciationService> service,
      const QString& text, PlayPackaged playPackaged = {});
  static QFuture<DictionarySpeechSource> playExample(
      DictionaryPronunciationAccent accent, PlayPackaged playPackaged,
      std::shared_ptr<DictionaryPronunciationService> service, const QString& text,
      bool useSystemFallback);
  static QFuture<void> playPackagedOnly(std::function<QFuture<void>()> play);
  static bool stillOwnsPlayback(const DictionaryPronunciationService* service,
                                DictionarySpeechSource source);
  static void cancelWordRequest(int64_t request);
  static int64_t currentWordRequest();
  static int64_t beginWordRequest();

  // Back to no backend and counter 0 (tests).
  static void resetForTesting();
};

// The message of a phrase that the online voice could not speak.
inline constexpr const char* kPhraseVoiceUnavailable = "词组网易发音暂不可用，请稍后重试";

}  // namespace korvale::app
