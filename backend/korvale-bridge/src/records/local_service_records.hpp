// The wire form of the periodical cache's and the generated readings' own records: the stores name
// their fields as the call interface does, so each binds member for member in wire order.
#pragma once

#include "generated_reading/generated_readings.hpp"
#include "periodicals/article_cache.hpp"
#include "wire/codec.hpp"
#include "wire/local_services.hpp"

KORVALE_WIRE_RECORD(korvale::periodicals::PeriodicalCacheRecord, url, publisher, publishedMs,
                    metadataJson);
KORVALE_WIRE_RECORD(korvale::periodicals::PeriodicalCacheGroup, publisher, articleCount,
                    latestPublishedMs);
KORVALE_WIRE_RECORD(korvale::generated_reading::GeneratedReadingSummary, id, wordbookId, title,
                    topic, summary, createdMs, targetWordsJson, wordCount, progress, archived);
KORVALE_WIRE_RECORD(korvale::generated_reading::GeneratedReadingRecord, summary, contentJson);
