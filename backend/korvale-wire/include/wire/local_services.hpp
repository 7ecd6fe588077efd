// The calls served by the local services without a workspace: translation (model cache, decode,
// tokenize), the periodical cache, generated readings, the echo denoiser and local backups; and
// the records of the periodical cache and the generated readings. Each call names its own file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge {

// --- periodical cache -------------------------------------------------------------------------

// One cached article: a request record of cache_periodical_articles and a result record of
// list_cached_periodical_articles, alike both ways.
struct PeriodicalCacheRecordDto {
  std::string url;
  std::string publisher;
  int64_t publishedMs = 0;
  std::string metadataJson;
  bool operator==(const PeriodicalCacheRecordDto&) const = default;
};
KORVALE_WIRE_RECORD(PeriodicalCacheRecordDto, url, publisher, publishedMs, metadataJson);

struct PeriodicalCacheGroupDto {
  std::string publisher;
  uint32_t articleCount = 0;
  int64_t latestPublishedMs = 0;
  bool operator==(const PeriodicalCacheGroupDto&) const = default;
};
KORVALE_WIRE_RECORD(PeriodicalCacheGroupDto, publisher, articleCount, latestPublishedMs);

// --- generated readings -----------------------------------------------------------------------

struct GeneratedReadingSummaryDto {
  std::string id;
  std::string wordbookId;
  std::string title;
  std::string topic;
  std::string summary;
  int64_t createdMs = 0;
  std::string targetWordsJson;
  uint32_t wordCount = 0;
  uint32_t progress = 0;
  bool archived = false;
  bool operator==(const GeneratedReadingSummaryDto&) const = default;
};
KORVALE_WIRE_RECORD(GeneratedReadingSummaryDto, id, wordbookId, title, topic, summary, createdMs,
                    targetWordsJson, wordCount, progress, archived);

struct GeneratedReadingRecordDto {
  GeneratedReadingSummaryDto summary;
  std::string contentJson;
  bool operator==(const GeneratedReadingRecordDto&) const = default;
};
KORVALE_WIRE_RECORD(GeneratedReadingRecordDto, summary, contentJson);

// --- calls --------------------------------------------------------------------------------------

namespace calls {

using std::optional, std::string, std::vector;

// Translation: token ids travel as a list of int32; the cache keeps texts by a 64-byte key.
using TranslationCacheClear =
    Signature<"translation_cache_clear", "translation", kNoHandle, void, string>;
using TranslationCacheRead =
    Signature<"translation_cache_read", "translation", kNoHandle, optional<string>, string, string>;
using TranslationCacheWrite =
    Signature<"translation_cache_write", "translation", kNoHandle, void, string, string, string>;
using TranslationDecode =
    Signature<"translation_decode", "translation", kNoHandle, string, string, vector<int32_t>>;
using TranslationTokenize =
    Signature<"translation_tokenize", "translation", kNoHandle, vector<int32_t>, string, string>;

// Periodicals: database path, then the source(s); list_cached_periodical_articles pages by
// (publishedMs, url).
using CachePeriodicalArticles = Signature<"cache_periodical_articles", "periodicals", kNoHandle,
                                          void, string, string, vector<PeriodicalCacheRecordDto>>;
using ListCachedPeriodicalArticles =
    Signature<"list_cached_periodical_articles", "periodicals", kNoHandle,
              vector<PeriodicalCacheRecordDto>, string, vector<string>, string, optional<int64_t>,
              optional<string>, uint32_t>;
using ListCachedPeriodicalGroups =
    Signature<"list_cached_periodical_groups", "periodicals", kNoHandle,
              vector<PeriodicalCacheGroupDto>, string, vector<string>>;

// Generated readings: database path, then the wordbook and reading.
using ArchiveGeneratedReading = Signature<"archive_generated_reading", "generatedReading",
                                          kNoHandle, void, string, string, string, bool>;
using ListGeneratedReadings = Signature<"list_generated_readings", "generatedReading", kNoHandle,
                                        vector<GeneratedReadingSummaryDto>, string, string, bool,
                                        optional<int64_t>, optional<string>>;
using LoadGeneratedReading = Signature<"load_generated_reading", "generatedReading", kNoHandle,
                                       optional<GeneratedReadingRecordDto>, string, string, string>;
using SaveGeneratedReading = Signature<"save_generated_reading", "generatedReading", kNoHandle,
                                       void, string, GeneratedReadingRecordDto>;
using SaveGeneratedReadingProgress =
    Signature<"save_generated_reading_progress", "generatedReading", kNoHandle, void, string,
              string, string, uint32_t>;

// Echo recordings: 16-bit mono 48 kHz PCM bytes in, the same length out.
using DenoiseEchoPcm48k =
    Signature<"denoise_echo_pcm_48k", "audio", kNoHandle, wire::Bytes, wire::Bytes>;

// Local backups: roots JSON, settings JSON, backup path and recovery key; the inspection takes
// the backup path and key. Both answer the backup report as JSON text.
using ExportLocalBackup = Signature<"export_local_backup", "localBackup", kNoHandle, string, string,
                                    string, string, string>;
using InspectLocalBackup =
    Signature<"inspect_local_backup", "localBackup", kNoHandle, string, string, string>;

using LocalServiceCalls =
    CallList<TranslationCacheClear, TranslationCacheRead, TranslationCacheWrite, TranslationDecode,
             TranslationTokenize, CachePeriodicalArticles, ListCachedPeriodicalArticles,
             ListCachedPeriodicalGroups, ArchiveGeneratedReading, ListGeneratedReadings,
             LoadGeneratedReading, SaveGeneratedReading, SaveGeneratedReadingProgress,
             DenoiseEchoPcm48k, ExportLocalBackup, InspectLocalBackup>;

}  // namespace calls
}  // namespace korvale::bridge
