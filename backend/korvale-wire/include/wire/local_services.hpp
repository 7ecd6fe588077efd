// The calls served by the local services without a workspace: translation (model cache, decode,
// tokenize), the periodical cache, generated readings, the echo denoiser and local backups. Their
// records are not declared yet; the calls hold their ids.
#pragma once

#include "wire/call.hpp"
#include "wire/codec.hpp"

namespace korvale::bridge::calls {

using TranslationCacheClear = Reserved<"translation_cache_clear", "translation", kNoHandle>;
using TranslationCacheRead = Reserved<"translation_cache_read", "translation", kNoHandle>;
using TranslationCacheWrite = Reserved<"translation_cache_write", "translation", kNoHandle>;
using TranslationDecode = Reserved<"translation_decode", "translation", kNoHandle>;
using TranslationTokenize = Reserved<"translation_tokenize", "translation", kNoHandle>;

using CachePeriodicalArticles = Reserved<"cache_periodical_articles", "periodicals", kNoHandle>;
using ListCachedPeriodicalArticles =
    Reserved<"list_cached_periodical_articles", "periodicals", kNoHandle>;
using ListCachedPeriodicalGroups =
    Reserved<"list_cached_periodical_groups", "periodicals", kNoHandle>;

using ArchiveGeneratedReading =
    Reserved<"archive_generated_reading", "generatedReading", kNoHandle>;
using ListGeneratedReadings = Reserved<"list_generated_readings", "generatedReading", kNoHandle>;
using LoadGeneratedReading = Reserved<"load_generated_reading", "generatedReading", kNoHandle>;
using SaveGeneratedReading = Reserved<"save_generated_reading", "generatedReading", kNoHandle>;
using SaveGeneratedReadingProgress =
    Reserved<"save_generated_reading_progress", "generatedReading", kNoHandle>;

using DenoiseEchoPcm48k = Reserved<"denoise_echo_pcm_48k", "audio", kNoHandle>;

using ExportLocalBackup = Reserved<"export_local_backup", "localBackup", kNoHandle>;
using InspectLocalBackup = Reserved<"inspect_local_backup", "localBackup", kNoHandle>;

using LocalServiceCalls =
    CallList<TranslationCacheClear, TranslationCacheRead, TranslationCacheWrite, TranslationDecode,
             TranslationTokenize, CachePeriodicalArticles, ListCachedPeriodicalArticles,
             ListCachedPeriodicalGroups, ArchiveGeneratedReading, ListGeneratedReadings,
             LoadGeneratedReading, SaveGeneratedReading, SaveGeneratedReadingProgress,
             DenoiseEchoPcm48k, ExportLocalBackup, InspectLocalBackup>;

}  // namespace korvale::bridge::calls
