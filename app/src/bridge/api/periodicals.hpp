// The cache of periodical articles of the periodical reader: a store file named by each call, no
// workspace. The cache itself sends at most 40 records per call.
// Failures arrive as the backend's error record (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/local_services.hpp"

namespace korvale::app::api::periodicals {

QCoro::Task<> cachePeriodicalArticles(std::string databasePath, std::string sourceId,
                                      std::vector<bridge::PeriodicalCacheRecordDto> records);
QCoro::Task<std::vector<bridge::PeriodicalCacheRecordDto>> listCachedPeriodicalArticles(
    std::string databasePath, std::vector<std::string> sourceIds, std::string publisher,
    std::optional<int64_t> beforePublishedAtMs, std::optional<std::string> beforeUrl,
    uint32_t limit);
QCoro::Task<std::vector<bridge::PeriodicalCacheGroupDto>> listCachedPeriodicalGroups(
    std::string databasePath, std::vector<std::string> sourceIds);

}  // namespace korvale::app::api::periodicals
