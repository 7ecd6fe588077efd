// Reading sources and cues: pages and cursors, the summary, file availability and observations.
#include <gtest/gtest.h>

#include "library/source_listing.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

using repository::SourceQuery;
using repository::SubtitleCueQuery;

class SourceReads : public LibraryFixture {
 protected:
  // Imports `count` audio files, each with one subtitle of `cues` cues, at times 1000, 1001, ...
  std::vector<std::string> import_sources(int count, int cues = 1,
                                          const std::string& kind = "mp3") {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      const fs::path folder =
          media_ / (kind == "mp3" ? "s" + std::to_string(i) : kind + std::to_string(i));
      write_file(folder / ("a." + kind), kind + " media " + std::to_string(i));
      write_file(folder / "a.srt", srt("line", cues));
      auto report = import_folder(folder, 1000 + i);
      EXPECT_TRUE(report);
      ids.push_back(report->sources[0].sourceId);
    }
    return ids;
  }
};

TEST_F(SourceReads, PagesRunNewestFirstAndTheirCursorsContinue) {
  const auto ids = import_sources(5);
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  for (int page = 0; page < 3; ++page) {
    auto listed = library().list_sources(SourceQuery{std::nullopt, 2, cursor});
    ASSERT_TRUE(listed) << listed.error().message;
    for (const auto& source : listed->sources) seen.push_back(source.id);
    cursor = listed->nextCursor;
    if (page < 2) {
      ASSERT_TRUE(cursor);
    }
  }
  EXPECT_FALSE(cursor) << "exactly the last page has no cursor";
  EXPECT_EQ(seen, (std::vector<std::string>{ids[4], ids[3], ids[2], ids[1], ids[0]}));

  auto exact = library().list_sources(SourceQuery{std::nullopt, 5, std::nullopt});
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->nextCursor);
  auto plus = library().list_sources(SourceQuery{std::nullopt, 4, std::nullopt});
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->nextCursor, "1001:" + ids[1]);
  auto signed_time = library().list_sources(SourceQuery{std::nullopt, 4, "+1001:" + ids[1]});
  ASSERT_TRUE(signed_time);
  ASSERT_EQ(signed_time->sources.size(), 1u);
  EXPECT_EQ(signed_time->sources[0].id, ids[0]);
}

TEST_F(SourceReads, EqualTimesSplitByIdAcrossPages) {
  const auto ids = import_sources(3);
  ASSERT_TRUE(db().exec("UPDATE sources SET updated_at_ms = 7000"));
  std::vector<std::string> expected = ids;
  std::sort(expected.rbegin(), expected.rend());
  auto first = library().list_sources(SourceQuery{std::nullopt, 2, std::nullopt});
  ASSERT_TRUE(first);
  auto second = library().list_sources(SourceQuery{std::nullopt, 2, first->nextCursor});
  ASSERT_TRUE(second);
  ASSERT_EQ(first->sources.size(), 2u);
  ASSERT_EQ(second->sources.size(), 1u);
  EXPECT_EQ(first->sources[0].id, expected[0]);
  EXPECT_EQ(first->sources[1].id, expected[1]);
  EXPECT_EQ(second->sources[0].id, expected[2]);
}

TEST_F(SourceReads, AKindFilterKeepsItsOrderOverPages) {
  import_sources(2, 1, "mp3");
  const auto videos = import_sources(3, 1, "mp4");
  auto first = library().list_sources(SourceQuery{MediaKind::Video, 2, std::nullopt});
  ASSERT_TRUE(first);
  auto second = library().list_sources(SourceQuery{MediaKind::Video, 2, first->nextCursor});
  ASSERT_TRUE(second);
  ASSERT_EQ(second->sources.size(), 1u);
  for (const auto* page : {&*first, &*second}) {
    for (const auto& source : page->sources) EXPECT_EQ(source.mediaKind, MediaKind::Video);
  }
}

TEST_F(SourceReads, BadQueriesAreRefused) {
  struct Case {
    uint32_t page;
    std::optional<std::string> cursor;
    const char* field;
    const char* message;
  };
  const std::string id = ids::new_uuid_v7();
  const Case cases[] = {
      {0, std::nullopt, "pageSize", "分页大小必须在 1 到 100 之间"},
      {101, std::nullopt, "pageSize", "分页大小必须在 1 到 100 之间"},
      {10, "-1:" + id, "cursor", "学习资源分页游标无效"},
      {10, "1000" + id, "cursor", "学习资源分页游标无效"},
      {10, "+:" + id, "cursor", "学习资源分页游标无效"},
      {10, "99999999999999999999:" + id, "cursor", "学习资源分页游标无效"},
      {10, "5:", "cursor", "必须是 UUID"},
  };
  for (const auto& c : cases) {
    auto refused = library().list_sources(SourceQuery{std::nullopt, c.page, c.cursor});
    ASSERT_FALSE(refused) << c.cursor.value_or("");
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().details["field"], c.field);
  }
  EXPECT_TRUE(library().list_sources(SourceQuery{std::nullopt, 100, std::nullopt}));
}

TEST_F(SourceReads, GetSourceCarriesTracksProgressAndAvailability) {
  const auto ids = import_sources(1, 3);
  media("s0/a.en.srt", srt("Hello", 2));
  media("s0/a.zh.srt", srt("你好", 1));
  ASSERT_TRUE(import_folder(media_ / "s0", 5000));
  auto source = library().get_source(ids[0]);
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_EQ(source->mediaPath, fs::canonical(media_ / "s0/a.mp3").string());
  EXPECT_EQ(source->localAvailability, LocalAssetAvailability::Available);
  EXPECT_FALSE(source->progress);
  ASSERT_EQ(source->subtitleTracks.size(), 3u);
  EXPECT_FALSE(source->subtitleTracks[0].languageTag) << "no tag first";
  EXPECT_EQ(source->subtitleTracks[1].languageTag, "en");
  EXPECT_EQ(source->subtitleTracks[2].languageTag, "zh");
  EXPECT_EQ(source->subtitleTracks[0].cueCount, 3u);

  auto missing = library().get_source(ids::new_uuid_v7());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "找不到指定的学习资源");
  EXPECT_EQ(missing.error().details["entityType"], "SOURCE");
  auto malformed = library().get_source("not-a-uuid");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().details["field"], "sourceId");
}

TEST_F(SourceReads, FilesInPlaceAreLookedAtOnlyWhenForcedOrUnobserved) {
  const auto ids = import_sources(1);
  fs::remove(media_ / "s0/a.mp3");
  auto page = library().list_sources(SourceQuery{std::nullopt, 10, std::nullopt});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->sources[0].localAvailability, LocalAssetAvailability::Available)
      << "a page reuses the observation recorded at import";
  auto forced = library().get_source(ids[0]);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->localAvailability, LocalAssetAvailability::Unavailable);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_file_observations WHERE availability = "
                  "'UNAVAILABLE'"),
            1);
  auto later = library().list_sources(SourceQuery{std::nullopt, 10, std::nullopt});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->sources[0].localAvailability, LocalAssetAvailability::Unavailable);

  write_file(media_ / "s0/a.mp3", "a file of another size");
  auto corrupt = library().get_source(ids[0]);
  ASSERT_TRUE(corrupt);
  EXPECT_EQ(corrupt->localAvailability, LocalAssetAvailability::Corrupt);
}

TEST_F(SourceReads, TheSummaryCountsAndShowsTheThreeLatest) {
  auto empty = library().get_today_source_summary();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sourceCount, 0u);
  EXPECT_TRUE(empty->recentSources.empty());
  const auto ids = import_sources(5);
  auto summary = library().get_today_source_summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->sourceCount, 5u);
  ASSERT_EQ(summary->recentSources.size(), 3u);
  EXPECT_EQ(summary->recentSources[0].id, ids[4]);
  EXPECT_EQ(summary->recentSources[2].id, ids[2]);
}

// ---- cues ---------------------------------------------------------------------------------

TEST_F(SourceReads, CuePagesAndCursors) {
  import_sources(1, 150);
  const auto track = text("SELECT id FROM subtitle_tracks");
  auto first = library().list_subtitle_cues(SubtitleCueQuery{track, 100, std::nullopt});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->cues.size(), 100u);
  EXPECT_EQ(first->cues.front().ordinal, 1u);
  EXPECT_EQ(first->nextCursor, "100");
  auto second = library().list_subtitle_cues(SubtitleCueQuery{track, 100, first->nextCursor});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->cues.size(), 50u);
  EXPECT_EQ(second->cues.front().ordinal, 101u);
  EXPECT_FALSE(second->nextCursor);
  auto zero = library().list_subtitle_cues(SubtitleCueQuery{track, 100, "0"});
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->cues, first->cues);
  auto plus = library().list_subtitle_cues(SubtitleCueQuery{track, 1, "+7"});
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->cues[0].ordinal, 8u);
  auto last = library().list_subtitle_cues(SubtitleCueQuery{track, 1, "4294967295"});
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->cues.empty());
  for (const char* bad : {"4294967296", "-1", "", "+", "1a"}) {
    auto refused = library().list_subtitle_cues(SubtitleCueQuery{track, 10, std::string(bad)});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "字幕分页游标无效") << bad;
  }
}

TEST_F(SourceReads, ARetiredTrackIsNotFound) {
  import_sources(1, 2);
  const auto track = text("SELECT id FROM subtitle_tracks");
  media("s0/a.srt", srt("replaced", 1));
  ASSERT_TRUE(import_folder(media_ / "s0", 5000));
  auto refused = library().list_subtitle_cues(SubtitleCueQuery{track, 10, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details["reason"], "ENTITY_NOT_FOUND");
  EXPECT_EQ(refused.error().details["entityType"], "SUBTITLE_TRACK");
  EXPECT_EQ(refused.error().details["entityId"], track);
}

}  // namespace
}  // namespace korvale::library::testing
