#include "bridge/api/periodicals.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::periodicals {

namespace calls = bridge::calls;

QCoro::Task<> cachePeriodicalArticles(std::string databasePath, std::string sourceId,
                                      std::vector<bridge::PeriodicalCacheRecordDto> records) {
  return callInitialized<calls::CachePeriodicalArticles>(std::move(databasePath),
                                                         std::move(sourceId), std::move(records));
}

QCoro::Task<std::vector<bridge::PeriodicalCacheRecordDto>> listCachedPeriodicalArticles(
    std::string databasePath, std::vector<std::string> sourceIds, std::string publisher,
    std::optional<int64_t> beforePublishedAtMs, std::optional<std::string> beforeUrl,
    uint32_t limit) {
  return callInitialized<calls::ListCachedPeriodicalArticles>(
      std::move(databasePath), std::move(sourceIds), std::move(publisher),
      std::move(beforePublishedAtMs), std::move(beforeUrl), limit);
}

QCoro::Task<std::vector<bridge::PeriodicalCacheGroupDto>> listCachedPeriodicalGroups(
    std::string databasePath, std::vector<std::string> sourceIds) {
  return callInitialized<calls::ListCachedPeriodicalGroups>(std::move(databasePath),
                                                            std::move(sourceIds));
}

}  // namespace korvale::app::api::periodicals
