// The local services' functions: the translation cache and tokenizer, the periodical article
// cache, generated readings, echo denoising and local backups. None takes a workspace handle: each
// names its own file and runs its service on the job pool, beside any workspace, open or not.
//
// The services answer their own failures; each module turns them into its one ApiError:
// "TRANSLATION" with the service's message, "ARTICLE_CACHE", "GENERATED_READING_STORAGE" and
// "INVALID_AUDIO" with their fixed messages, and the backup's CoreError converted unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/function.hpp"
#include "generated_reading/generated_readings.hpp"
#include "periodicals/article_cache.hpp"
#include "records/local_service_records.hpp"

namespace korvale::bridge::functions {

namespace periodical = korvale::periodicals;
namespace reading = korvale::generated_reading;

// --- translation --------------------------------------------------------------------------------

template <>
struct Function<calls::TranslationTokenize> {
  static Reply<std::vector<int32_t>> job(const std::string& tokenizer_path,
                                         const std::string& text);
};

template <>
struct Function<calls::TranslationDecode> {
  static Reply<std::string> job(const std::string& tokenizer_path,
                                const std::vector<int32_t>& token_ids);
};

// translation_cache_read: a hit becomes the newest entry.
template <>
struct Function<calls::TranslationCacheRead> {
  static Reply<std::optional<std::string>> job(const std::string& cache_path,
                                               const std::string& cache_key);
};

template <>
struct Function<calls::TranslationCacheWrite> {
  static Reply<void> job(const std::string& cache_path, const std::string& cache_key,
                         const std::string& text);
};

template <>
struct Function<calls::TranslationCacheClear> {
  static Reply<void> job(const std::string& cache_path);
};

// --- periodical article cache -------------------------------------------------------------------

template <>
struct Function<calls::CachePeriodicalArticles> {
  static Reply<void> job(const std::string& database_path, const std::string& source_id,
                         const std::vector<periodical::PeriodicalCacheRecord>& articles);
};

template <>
struct Function<calls::ListCachedPeriodicalArticles> {
  static Reply<std::vector<periodical::PeriodicalCacheRecord>> job(
      const std::string& database_path, const std::vector<std::string>& source_ids,
      const std::string& publisher, std::optional<int64_t> before_published_ms,
      const std::optional<std::string>& before_url, uint32_t limit);
};

template <>
struct Function<calls::ListCachedPeriodicalGroups> {
  static Reply<std::vector<periodical::PeriodicalCacheGroup>> job(
      const std::string& database_path, const std::vector<std::string>& source_ids);
};

// --- generated readings -------------------------------------------------------------------------

template <>
struct Function<calls::SaveGeneratedReading> {
  static Reply<void> job(const std::string& database_path,
                         const reading::GeneratedReadingRecord& record);
};

template <>
struct Function<calls::LoadGeneratedReading> {
  static Reply<std::optional<reading::GeneratedReadingRecord>> job(const std::string& database_path,
                                                                   const std::string& wordbook_id,
                                                                   const std::string& id);
};

template <>
struct Function<calls::ListGeneratedReadings> {
  static Reply<std::vector<reading::GeneratedReadingSummary>> job(
      const std::string& database_path, const std::string& wordbook_id, bool archived,
      std::optional<int64_t> before_created_ms, const std::optional<std::string>& before_id);
};

template <>
struct Function<calls::SaveGeneratedReadingProgress> {
  static Reply<void> job(const std::string& database_path, const std::string& wordbook_id,
                         const std::string& id, uint32_t progress);
};

template <>
struct Function<calls::ArchiveGeneratedReading> {
  static Reply<void> job(const std::string& database_path, const std::string& wordbook_id,
                         const std::string& id, bool archived);
};

// --- echo recordings ----------------------------------------------------------------------------

template <>
struct Function<calls::DenoiseEchoPcm48k> {
  static Reply<std::vector<uint8_t>> job(const std::vector<uint8_t>& pcm);
};

// --- local backups ------------------------------------------------------------------------------

// export_local_backup: the backup report as JSON text. The decoded recovery key is wiped before
// the job returns; no argument of either backup call reaches a log.
template <>
struct Function<calls::ExportLocalBackup> {
  static Reply<std::string> job(const std::string& roots_json, const std::string& settings_json,
                                const std::string& backup_path, std::string& recovery_key);
};

template <>
struct Function<calls::InspectLocalBackup> {
  static Reply<std::string> job(const std::string& backup_path, std::string& recovery_key);
};

}  // namespace korvale::bridge::functions
