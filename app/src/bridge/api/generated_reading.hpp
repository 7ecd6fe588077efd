// The store of generated readings of the learning tools: a store file named by each call, no
// workspace.
// Failures arrive as the backend's error record (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/local_services.hpp"

namespace korvale::app::api::generated_reading {

QCoro::Task<> archiveGeneratedReading(std::string databasePath, std::string wordbookId,
                                      std::string id, bool archived);
QCoro::Task<std::vector<bridge::GeneratedReadingSummaryDto>> listGeneratedReadings(
    std::string databasePath, std::string wordbookId, bool archived,
    std::optional<int64_t> beforeCreatedAtMs, std::optional<std::string> beforeId);
QCoro::Task<std::optional<bridge::GeneratedReadingRecordDto>> loadGeneratedReading(
    std::string databasePath, std::string wordbookId, std::string id);
QCoro::Task<> saveGeneratedReading(std::string databasePath,
                                   bridge::GeneratedReadingRecordDto record);
QCoro::Task<> saveGeneratedReadingProgress(std::string databasePath, std::string wordbookId,
                                           std::string id, uint32_t progress);

}  // namespace korvale::app::api::generated_reading
