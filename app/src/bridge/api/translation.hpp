// The offline translation services: the translation cache (a store file named by each call) and
// the subword tokenizer of a translation pack (its tokenizer file named by each call).
// Failures arrive as the backend's error record (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/local_services.hpp"

namespace korvale::app::api::translation {

QCoro::Task<> translationCacheClear(std::string databasePath);
QCoro::Task<std::optional<std::string>> translationCacheRead(std::string databasePath,
                                                             std::string key);
QCoro::Task<> translationCacheWrite(std::string databasePath, std::string key, std::string text);
QCoro::Task<std::string> translationDecode(std::string tokenizerPath,
                                           std::vector<int32_t> tokenIds);
QCoro::Task<std::vector<int32_t>> translationTokenize(std::string tokenizerPath, std::string text);

}  // namespace korvale::app::api::translation
