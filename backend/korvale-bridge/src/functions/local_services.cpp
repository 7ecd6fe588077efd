#include "functions/local_services.hpp"

#include <exception>
#include <utility>

#include "audio/echo_denoise.hpp"
#include "codec/record_json.hpp"
#include "local_backup/backup_export.hpp"
#include "local_backup/backup_inspection.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "translation/translation_cache.hpp"
#include "translation/translation_tokenizer.hpp"
#include "workspace/api_error.hpp"

namespace korvale::bridge::functions {
namespace {

// The one ApiError of every translation failure: the service's message, retryable.
ApiError translation_error(translation::TranslationError error) {
  return ApiError{"TRANSLATION", std::move(error.message), "{}", true};
}

ApiError article_cache_error() {
  return ApiError{"ARTICLE_CACHE", "外刊本地缓存暂不可用，请重试", "{}", true};
}

ApiError generated_reading_storage_error() {
  return ApiError{"GENERATED_READING_STORAGE", "文章暂未保存，请重试", "{}", true};
}

ApiError invalid_audio_error() {
  return ApiError{"INVALID_AUDIO", "跟读录音必须是 48 kHz 单声道 16 位 PCM", "{}", false};
}

// A service result answered with the module's error in place of the service's.
template <class T, class E, class ToApiError>
Reply<T> answer(std::expected<T, E> result, ToApiError to_api_error) {
  if (!result) return std::unexpected(to_api_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <class T>
Reply<T> translation_answer(translation::TranslationResult<T> result) {
  return answer(std::move(result), translation_error);
}
template <class T>
Reply<T> article_cache_answer(periodicals::ArticleCacheResult<T> result) {
  return answer(std::move(result), [](auto&&) { return article_cache_error(); });
}
template <class T>
Reply<T> storage_answer(generated_reading::StorageResult<T> result) {
  return answer(std::move(result), [](auto&&) { return generated_reading_storage_error(); });
}

// The backup report as JSON text, or INTERNAL with `failure` when it cannot be written.
Reply<std::string> report_text(Result<local_backup::BackupReport> report, const char* failure) {
  if (!report) return std::unexpected(ApiError::from_core_error(std::move(report.error())));
  try {
    return codec::to_json_text(*report);
  } catch (const std::exception&) {
    return std::unexpected(workspace::internal_error(failure));
  }
}

// Wipes the decoded recovery key on every way out of a backup job.
class KeyWiper {
 public:
  explicit KeyWiper(std::string& key) : key_(key) {}
  KeyWiper(const KeyWiper&) = delete;
  KeyWiper& operator=(const KeyWiper&) = delete;
  ~KeyWiper() { sync::crypto::wipe_and_release(key_); }

 private:
  std::string& key_;
};

}  // namespace

// --- translation --------------------------------------------------------------------------------

Reply<std::vector<int32_t>> Function<calls::TranslationTokenize>::job(
    const std::string& tokenizer_path, const std::string& text) {
  return translation_answer(translation::translation_tokenize(tokenizer_path, text));
}

Reply<std::string> Function<calls::TranslationDecode>::job(const std::string& tokenizer_path,
                                                           const std::vector<int32_t>& token_ids) {
  return translation_answer(translation::translation_decode(tokenizer_path, token_ids));
}

Reply<std::optional<std::string>> Function<calls::TranslationCacheRead>::job(
    const std::string& cache_path, const std::string& cache_key) {
  return translation_answer(translation::translation_cache_read(cache_path, cache_key));
}

Reply<void> Function<calls::TranslationCacheWrite>::job(const std::string& cache_path,
                                                        const std::string& cache_key,
                                                        const std::string& text) {
  return translation_answer(translation::translation_cache_write(cache_path, cache_key, text));
}

Reply<void> Function<calls::TranslationCacheClear>::job(const std::string& cache_path) {
  return translation_answer(translation::translation_cache_clear(cache_path));
}

// --- periodical article cache -------------------------------------------------------------------

Reply<void> Function<calls::CachePeriodicalArticles>::job(
    const std::string& database_path, const std::string& source_id,
    const std::vector<periodical::PeriodicalCacheRecord>& articles) {
  return article_cache_answer(
      periodical::cache_periodical_articles(database_path, source_id, articles));
}

Reply<std::vector<periodical::PeriodicalCacheRecord>>
Function<calls::ListCachedPeriodicalArticles>::job(const std::string& database_path,
                                                   const std::vector<std::string>& source_ids,
                                                   const std::string& publisher,
                                                   std::optional<int64_t> before_published_ms,
                                                   const std::optional<std::string>& before_url,
                                                   uint32_t limit) {
  return article_cache_answer(periodical::list_cached_periodical_articles(
      database_path, source_ids, publisher, before_published_ms, before_url, limit));
}

Reply<std::vector<periodical::PeriodicalCacheGroup>>
Function<calls::ListCachedPeriodicalGroups>::job(const std::string& database_path,
                                                 const std::vector<std::string>& source_ids) {
  return article_cache_answer(periodical::list_cached_periodical_groups(database_path, source_ids));
}

// --- generated readings -------------------------------------------------------------------------

Reply<void> Function<calls::SaveGeneratedReading>::job(
    const std::string& database_path, const reading::GeneratedReadingRecord& record) {
  return storage_answer(reading::save_generated_reading(database_path, record));
}

Reply<std::optional<reading::GeneratedReadingRecord>> Function<calls::LoadGeneratedReading>::job(
    const std::string& database_path, const std::string& wordbook_id, const std::string& id) {
  return storage_answer(reading::load_generated_reading(database_path, wordbook_id, id));
}

Reply<std::vector<reading::GeneratedReadingSummary>> Function<calls::ListGeneratedReadings>::job(
    const std::string& database_path, const std::string& wordbook_id, bool archived,
    std::optional<int64_t> before_created_ms, const std::optional<std::string>& before_id) {
  return storage_answer(reading::list_generated_readings(database_path, wordbook_id, archived,
                                                         before_created_ms, before_id));
}

Reply<void> Function<calls::SaveGeneratedReadingProgress>::job(const std::string& database_path,
                                                               const std::string& wordbook_id,
                                                               const std::string& id,
                                                               uint32_t progress) {
  return storage_answer(
      reading::save_generated_reading_progress(database_path, wordbook_id, id, progress));
}

Reply<void> Function<calls::ArchiveGeneratedReading>::job(const std::string& database_path,
                                                          const std::string& wordbook_id,
                                                          const std::string& id, bool archived) {
  return storage_answer(
      reading::archive_generated_reading(database_path, wordbook_id, id, archived));
}

// --- echo recordings ----------------------------------------------------------------------------

Reply<std::vector<uint8_t>> Function<calls::DenoiseEchoPcm48k>::job(
    const std::vector<uint8_t>& pcm) {
  return answer(audio::denoise_echo_pcm_48k(pcm), [](auto&&) { return invalid_audio_error(); });
}

// --- local backups ------------------------------------------------------------------------------

Reply<std::string> Function<calls::ExportLocalBackup>::job(const std::string& roots_json,
                                                           const std::string& settings_json,
                                                           const std::string& backup_path,
                                                           std::string& recovery_key) {
  const KeyWiper wiper(recovery_key);
  const auto roots = local_backup::parse_backup_roots(roots_json);
  if (!roots) return std::unexpected(workspace::invalid_argument_error("备份目录无效"));
  return report_text(local_backup::export_backup(*roots, settings_json, backup_path, recovery_key),
                     "备份清单生成失败");
}

Reply<std::string> Function<calls::InspectLocalBackup>::job(const std::string& backup_path,
                                                            std::string& recovery_key) {
  const KeyWiper wiper(recovery_key);
  return report_text(local_backup::read_backup(backup_path, recovery_key), "备份清单读取失败");
}

}  // namespace korvale::bridge::functions
