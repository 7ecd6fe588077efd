// Local video examples: the cue text functions, the chunked index and the look-up of sentences.
#include <gtest/gtest.h>

#include "library/video_example_index.hpp"
#include "library/video_example_text.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

using video_examples::VideoExampleIndexState;

// ---- cue text -----------------------------------------------------------------------------

TEST(VideoExampleText, SplitsCuesIntoDaruridAndTranslation) {
  struct Case {
    const char* text;
    const char* darurid;
    std::optional<std::string> translation;
  };
  const Case cases[] = {
      {"<i>Hello</i>   world!\r\n你好，世界", "Hello world!", "你好，世界"},
      {"{\\an8}Tom &amp; Jerry", "Tom & Jerry", std::nullopt},
      {"&lt;b&gt;", "&lt;b&gt;", std::nullopt},
      {"Bonjour 你好\n123 ...", "", "Bonjour 你好"},
      {"\xE2\x99\xAA \xE2\x99\xAA", "", std::nullopt},
      {"<font color=red unclosed\nsecond line", "second line", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto split = video_examples::split_cue_text(c.text);
    EXPECT_EQ(split.darurid, c.darurid) << c.text;
    EXPECT_EQ(split.translation, c.translation) << c.text;
  }
  EXPECT_EQ(video_examples::clean_translation("你好\nhello"), "你好");
  EXPECT_EQ(video_examples::clean_translation("ni hao"), "ni hao");
}

TEST(VideoExampleText, TokensAndWordForms) {
  const auto tokens = video_examples::cue_tokens("I'm fine, " + std::string(65, 'x') + " ok");
  EXPECT_TRUE(std::is_sorted(tokens.begin(), tokens.end()));
  for (const char* token : {"i", "m", "fine", "ok"}) {
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), token), tokens.end()) << token;
  }
  EXPECT_EQ(std::find(tokens.begin(), tokens.end(), std::string(65, 'x')), tokens.end());

  EXPECT_EQ(video_examples::word_forms("bitten").back(), "bite");
  const auto lay = video_examples::word_forms("lay");
  EXPECT_NE(std::find(lay.begin(), lay.end(), "lie"), lay.end());
  const auto laid = video_examples::word_forms("laid");
  EXPECT_NE(std::find(laid.begin(), laid.end(), "lay"), laid.end());
  EXPECT_FALSE(video_examples::irregular_base("beat"));
  EXPECT_TRUE(video_examples::word_forms("faster").empty());
  EXPECT_TRUE(video_examples::word_forms("biggest").empty());
}

// ---- the index and the look-up ------------------------------------------------------------

class VideoExamples : public LibraryFixture {
 protected:
  // A video in its own folder with subtitle files: name -> content.
  std::string add_video(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& subtitles,
                        const std::string& extension = "mp4") {
    const fs::path folder = media_ / name;
    write_file(folder / (name + "." + extension), "video " + name);
    for (const auto& [file, content] : subtitles) write_file(folder / file, content);
    auto report = import_folder(folder, ++imports_);
    EXPECT_TRUE(report) << report.error().message;
    return report->sources[0].sourceId;
  }

  Result<VideoExampleIndexState> chunk(uint32_t budget = 16) {
    return library().index_video_example_chunk(std::nullopt, budget);
  }

  void index_everything() {
    for (int calls = 0; calls < 100; ++calls) {
      auto state = chunk();
      ASSERT_TRUE(state) << state.error().message;
      if (state->complete) return;
    }
    FAIL() << "the index never completed";
  }

  std::vector<std::string> sentences(const std::string& word, uint32_t limit = 12) {
    auto found = library().list_video_study_examples(word, limit);
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> texts;
    for (const auto& example : *found) texts.push_back(example.darurid);
    return texts;
  }

  int64_t imports_ = 1000;
};

TEST_F(VideoExamples, ArgumentChecks) {
  for (uint32_t budget : {0u, 17u}) {
    auto refused = chunk(budget);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "视频例句索引参数无效");
    EXPECT_TRUE(refused.error().details.empty());
  }
  for (const std::string& id : {std::string(), std::string(129, 'a')}) {
    EXPECT_FALSE(library().index_video_example_chunk(id, 4));
  }
  EXPECT_TRUE(library().index_video_example_chunk(std::string(128, 'a'), 4));
  for (uint32_t limit : {0u, 25u}) {
    auto refused = library().list_video_study_examples("word", limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "视频例句查询参数无效");
  }
  EXPECT_FALSE(library().list_video_study_examples(std::string(65, 'a'), 1));
  EXPECT_TRUE(library().list_video_study_examples(std::string(64, 'a'), 1));
  for (const char* word : {"look up", "e-mail", "don't", "caf\xC3\xA9", ""}) {
    auto found = library().list_video_study_examples(word, 5);
    ASSERT_TRUE(found) << word;
    EXPECT_TRUE(found->empty()) << word;
  }
}

TEST_F(VideoExamples, ChunksAdvanceUntilTheTrackIsReady) {
  EXPECT_EQ(*chunk(), (VideoExampleIndexState{0, true}));
  add_video("a", {{"a.srt", srt("Sentence", 40)}});
  EXPECT_EQ(*chunk(16), (VideoExampleIndexState{16, false}));
  EXPECT_EQ(count("SELECT last_ordinal FROM local_video_example_tracks"), 16);
  EXPECT_EQ(*chunk(16), (VideoExampleIndexState{16, false}));
  EXPECT_EQ(count("SELECT ready FROM local_video_example_tracks"), 0);
  EXPECT_EQ(*chunk(16), (VideoExampleIndexState{8, false}));
  EXPECT_EQ(count("SELECT ready FROM local_video_example_tracks"), 1);
  EXPECT_EQ(count("SELECT last_ordinal FROM local_video_example_tracks"), 40);
  EXPECT_EQ(*chunk(16), (VideoExampleIndexState{0, true}));
}

TEST_F(VideoExamples, ChineseTracksAndAudioSourcesAreNotIndexed) {
  add_video("zh", {{"zh.zh-Hans.srt", srt("Chinese", 2)}});
  add_video("talk", {{"talk.srt", srt("Audio", 2)}}, "mp3");
  EXPECT_EQ(*chunk(), (VideoExampleIndexState{0, true}));
  add_video("plain", {{"plain.srt", srt("Plain", 2)}});
  EXPECT_EQ(*chunk(), (VideoExampleIndexState{2, false}));
}

TEST_F(VideoExamples, AChangedTrackIsIndexedAgainFromItsFirstCue) {
  add_video("a", {{"a.srt", "1\n00:00:01,000 --> 00:00:02,000\nThe dog barked\n"}});
  index_everything();
  EXPECT_EQ(sentences("dog"), std::vector<std::string>{"The dog barked"});
  // The same track takes new content (a restored or repaired file): its rows are rebuilt.
  ASSERT_TRUE(db().exec("UPDATE subtitle_tracks SET content_hash = '" + sha("new") + "'"));
  ASSERT_TRUE(db().exec("UPDATE subtitle_cues SET text = 'The cat slept'"));
  auto state = chunk();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->processedCueCount, 1u);
  EXPECT_TRUE(sentences("dog").empty());
  EXPECT_EQ(sentences("cat"), std::vector<std::string>{"The cat slept"});
}

TEST_F(VideoExamples, LookUpFindsFormsTranslationsAndEachSentenceOnce) {
  const std::string english =
      "1\n00:00:01,000 --> 00:00:03,000\nThe dog was bitten\n\n"
      "2\n00:00:05,000 --> 00:00:07,000\nDogs bite\n\n"
      "3\n00:00:10,000 --> 00:00:11,000\n<i>A dog</i>\n狗\n";
  const std::string chinese =
      "1\n00:00:01,500 --> 00:00:03,500\n狗被咬了\n\n"
      "2\n00:00:03,600 --> 00:00:07,000\n长的重叠\n\n"
      "3\n00:00:04,800 --> 00:00:05,200\n短的\n";
  add_video("a", {{"a.en.srt", english}, {"a.zh.srt", chinese}});
  add_video("b", {{"b.srt", "1\n00:00:01,000 --> 00:00:02,000\nTHE DOG WAS BITTEN\n"}});
  add_video("c", {{"c.srt", "1\n00:00:01,000 --> 00:00:02,000\nthe early bird\n"}}, "mp3");
  index_everything();

  auto found = library().list_video_study_examples("  Bite ", 12);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].darurid, "The dog was bitten") << "filed under the forms of its words";
  EXPECT_EQ((*found)[0].translation, "狗被咬了");
  EXPECT_EQ((*found)[1].darurid, "Dogs bite");
  EXPECT_EQ((*found)[1].translation, "长的重叠") << "the Chinese cue overlapping most";

  const auto dogs = library().list_video_study_examples("dog", 12);
  ASSERT_TRUE(dogs);
  ASSERT_EQ(dogs->size(), 3u) << "the same sentence of two videos is returned once";
  EXPECT_EQ((*dogs)[2].darurid, "A dog");
  EXPECT_EQ((*dogs)[2].translation, "狗") << "the cue's own translation comes first";
  EXPECT_EQ((*dogs)[2].startMs, 10'000u);
  EXPECT_TRUE(sentences("bird").empty()) << "audio sources contribute nothing";
}

TEST_F(VideoExamples, RemovingASourceRemovesItsIndexRows) {
  const auto id = add_video("a", {{"a.srt", srt("Sentence", 3)}});
  index_everything();
  EXPECT_GT(count("SELECT COUNT(*) FROM local_video_example_tokens"), 0);
  ASSERT_TRUE(library().remove_source(id));
  for (const char* table :
       {"local_video_example_tracks", "local_video_example_cues", "local_video_example_tokens"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

}  // namespace
}  // namespace korvale::library::testing
