#include "bridge/api/translation.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::translation {

namespace calls = bridge::calls;

QCoro::Task<> translationCacheClear(std::string databasePath) {
  return callInitialized<calls::TranslationCacheClear>(std::move(databasePath));
}

QCoro::Task<std::optional<std::string>> translationCacheRead(std::string databasePath,
                                                             std::string key) {
  return callInitialized<calls::TranslationCacheRead>(std::move(databasePath), std::move(key));
}

QCoro::Task<> translationCacheWrite(std::string databasePath, std::string key, std::string text) {
  return callInitialized<calls::TranslationCacheWrite>(std::move(databasePath), std::move(key),
                                                       std::move(text));
}

QCoro::Task<std::string> translationDecode(std::string tokenizerPath,
                                           std::vector<int32_t> tokenIds) {
  return callInitialized<calls::TranslationDecode>(std::move(tokenizerPath), std::move(tokenIds));
}

QCoro::Task<std::vector<int32_t>> translationTokenize(std::string tokenizerPath, std::string text) {
  return callInitialized<calls::TranslationTokenize>(std::move(tokenizerPath), std::move(text));
}

}  // namespace korvale::app::api::translation
