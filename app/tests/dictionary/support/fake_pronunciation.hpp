// Stand-ins for what the pronunciation code reaches outside the process: the system voice, the
// online voice service and a page's pronunciation service, each recording its calls and answering
// as the test set, at once or when released.
#pragma once

#include <QPromise>
#include <QStringList>
#include <map>
#include <memory>

#include "dictionary_futures.hpp"
#include "online_pronunciation_audio.hpp"
#include "system_dictionary_pronunciation_service.hpp"

namespace korvale::app::testing {

class FakeTextToSpeechEngine final : public DictionaryTextToSpeechEngine {
 public:
  QFuture<bool> setLanguage(const QString& tag) override {
    calls.append("language " + tag);
    return readyFuture(availableLanguages.contains(tag));
  }
  QFuture<bool> setVolume(double) override {
    calls.append(QStringLiteral("volume"));
    return readyFuture(true);
  }
  QFuture<bool> speak(const QString& text) override {
    calls.append("speak " + text);
    spoken.append(text);
    return readyFuture(true);
  }
  QFuture<bool> stop() override {
    calls.append(QStringLiteral("stop"));
    return readyFuture(true);
  }
  QStringList calls;
  QStringList spoken;
  QStringList availableLanguages{QStringLiteral("en-GB"), QStringLiteral("en-US")};
};

class FakeOnlineSource final : public DictionaryOnlinePronunciationAudioSource {
 public:
  QFuture<std::optional<DictionaryOnlinePronunciationAudio>> lookup(
      const QString& text, DictionaryPronunciationAccent) override {
    lookups.append(text);
    using Answer = std::optional<DictionaryOnlinePronunciationAudio>;
    Answer answer;
    if (known.contains(text)) {
      answer = DictionaryOnlinePronunciationAudio::fromSegments(
          {{QByteArray("ID3") + text.toUtf8(), QStringLiteral("audio/mpeg"), QUrl()}});
    }
    if (!hold) return readyFuture<Answer>(answer);
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    held.push_back({promise, answer});
    return promise->future();
  }
  QFuture<void> dispose() override {
    disposed = true;
    return readyFuture();
  }
  void release() {
    for (auto& [promise, answer] : held) {
      promise->addResult(answer);
      promise->finish();
    }
    held.clear();
  }
  QStringList known;
  QStringList lookups;
  bool hold = false;
  bool disposed = false;
  std::vector<
      std::pair<std::shared_ptr<QPromise<std::optional<DictionaryOnlinePronunciationAudio>>>,
                std::optional<DictionaryOnlinePronunciationAudio>>>
      held;
};

// A page's service whose answers the test sets; every call is logged as "kind text".
class FakePronunciationService final : public DictionaryPronunciationService {
 public:
  QFuture<void> speakSystemOnly(const QString& text, DictionaryPronunciationAccent) override {
    log.append("system " + text);
    if (systemFails) return failedFuture<void>(std::runtime_error("no system voice"));
    return readyFuture();
  }
  QFuture<bool> speakOnlinePhraseOnly(const QString& text, DictionaryPronunciationAccent) override {
    log.append("phrase " + text);
    return readyFuture(onlineAnswer);
  }
  QFuture<bool> speakOnlineWordOnly(const QString& text, DictionaryPronunciationAccent) override {
    log.append("online " + text);
    if (!holdOnline) return readyFuture(onlineAnswer);
    pendingOnline = std::make_shared<QPromise<bool>>();
    pendingOnline->start();
    return pendingOnline->future();
  }
  QFuture<void> stop() override { return readyFuture(); }
  QFuture<void> dispose() override { return readyFuture(); }

  void releaseOnline(bool answer) {
    if (!pendingOnline) return;
    pendingOnline->addResult(answer);
    pendingOnline->finish();
    pendingOnline.reset();
  }

  QStringList log;
  bool onlineAnswer = false;
  bool systemFails = false;
  bool holdOnline = false;
  std::shared_ptr<QPromise<bool>> pendingOnline;
};

}  // namespace korvale::app::testing
