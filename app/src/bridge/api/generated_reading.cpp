#include "bridge/api/generated_reading.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::generated_reading {

namespace calls = bridge::calls;

QCoro::Task<> archiveGeneratedReading(std::string databasePath, std::string wordbookId,
                                      std::string id, bool archived) {
  return callInitialized<calls::ArchiveGeneratedReading>(
      std::move(databasePath), std::move(wordbookId), std::move(id), archived);
}

QCoro::Task<std::vector<bridge::GeneratedReadingSummaryDto>> listGeneratedReadings(
    std::string databasePath, std::string wordbookId, bool archived,
    std::optional<int64_t> beforeCreatedAtMs, std::optional<std::string> beforeId) {
  return callInitialized<calls::ListGeneratedReadings>(
      std::move(databasePath), std::move(wordbookId), archived, std::move(beforeCreatedAtMs),
      std::move(beforeId));
}

QCoro::Task<std::optional<bridge::GeneratedReadingRecordDto>> loadGeneratedReading(
    std::string databasePath, std::string wordbookId, std::string id) {
  return callInitialized<calls::LoadGeneratedReading>(std::move(databasePath),
                                                      std::move(wordbookId), std::move(id));
}

QCoro::Task<> saveGeneratedReading(std::string databasePath,
                                   bridge::GeneratedReadingRecordDto record) {
  return callInitialized<calls::SaveGeneratedReading>(std::move(databasePath), std::move(record));
}

QCoro::Task<> saveGeneratedReadingProgress(std::string databasePath, std::string wordbookId,
                                           std::string id, uint32_t progress) {
  return callInitialized<calls::SaveGeneratedReadingProgress>(
      std::move(databasePath), std::move(wordbookId), std::move(id), progress);
}

}  // namespace korvale::app::api::generated_reading
