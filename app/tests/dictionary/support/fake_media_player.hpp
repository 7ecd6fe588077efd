// A media player that records what it was asked to play and finishes when the test says so (or
// at once). Installed as the dictionary's player factory for the life of a test.
#pragma once

#include <QFile>
#include <QPromise>
#include <memory>
#include <vector>

#include "dictionary_media_player.hpp"

namespace korvale::app::testing {

struct FakePlayerLog {
  std::vector<QStringList> plays;
  std::vector<QByteArray> playedBytes;  // the first file of each play, read when it started
  int stops = 0;
  int created = 0;
  bool finishAtOnce = true;
  std::vector<std::shared_ptr<QPromise<void>>> pending;

  void finishAll() {
    for (auto& promise : pending) promise->finish();
    pending.clear();
  }
};

class FakeMediaPlayer final : public DictionaryMediaPlayer {
 public:
  explicit FakeMediaPlayer(std::shared_ptr<FakePlayerLog> log) : _log(std::move(log)) {}
  void setProperty(const QString&, const QString&) override {}
  void setVolume(double percent) override { volume = percent; }
  QFuture<void> play(const QStringList& files) override {
    _log->plays.push_back(files);
    QFile file(files.value(0));
    _log->playedBytes.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (_log->finishAtOnce) {
      promise->finish();
    } else {
      _log->pending.push_back(promise);
    }
    return promise->future();
  }
  bool completed() const override { return false; }
  void stop() override {
    ++_log->stops;
    _log->finishAll();
  }
  void dispose() override {}
  double volume = -1;

 private:
  std::shared_ptr<FakePlayerLog> _log;
};

// Installs fake players for the scope of a test.
class FakePlayers {
 public:
  FakePlayers()
      : log(std::make_shared<FakePlayerLog>()), _previous(dictionaryMediaPlayerFactory()) {
    dictionaryMediaPlayerFactory() = [log = log](const DictionaryMediaPlayerOptions&) {
      ++log->created;
      return std::make_shared<FakeMediaPlayer>(log);
    };
  }
  ~FakePlayers() { dictionaryMediaPlayerFactory() = _previous; }
  std::shared_ptr<FakePlayerLog> log;

 private:
  DictionaryMediaPlayerFactory _previous;
};

}  // namespace korvale::app::testing
