// The dictionary commands through a real workspace on a database file, with an MDX and its MDD
// written to a temp folder: the store's records come back unchanged, its errors as ApiErrors, and
// the resource, diagnostic and index commands are served by their own lanes.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "command_fixtures.hpp"
#include "fruit_dictionary.hpp"
#include "temp_dir.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using probe::Of;
namespace calls = bridge::calls;

namespace fs = std::filesystem;
namespace dict = korvale::dictionary;

using bridge::testing::write_fruit_dictionary;

template <class T>
T value_of(Reply<T> reply) {
  EXPECT_TRUE(reply) << reply.error().code << " " << reply.error().message;
  return reply ? std::move(*reply) : T{};
}

std::vector<std::string> headwords_of(const dict::DictionaryLookupResult& page) {
  std::vector<std::string> out;
  for (const auto& entry : page.entries) out.push_back(entry.headword);
  return out;
}

class DictionaryCommands : public StartedWorkspace {
 protected:
  std::string database_path() override { return dir_.file("korvale.db"); }
  void SetUp() override {
    mdx_ = write_fruit_dictionary(dir_.path() / "dict");
    StartedWorkspace::SetUp();
  }
  // Imports the fruit dictionary and builds its full-text index; returns its id.
  std::string import_and_index() {
    const auto report = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
    for (int chunk = 0; chunk < 10; ++chunk) {
      const auto state =
          value_of(call<calls::BuildDictionarySearchIndexChunk>(*handle_, report.dictionary_id, 2));
      if (state.status == dict::DictionarySearchIndexStatus::Ready) break;
    }
    return report.dictionary_id;
  }

  korvale::testing::TempDir dir_;
  std::string mdx_;
};

TEST_F(DictionaryCommands, InspectImportAndReimportAnswerTheStoresReports) {
  const auto inspection = value_of(call<calls::InspectDictionary>(*handle_, mdx_));
  EXPECT_EQ(inspection.id, "dict_" + inspection.sha256);
  EXPECT_EQ(inspection.file_name, "Fruit.mdx");
  EXPECT_EQ(inspection.entry_count, 4u);
  EXPECT_EQ(inspection.title, "Fruit");
  EXPECT_TRUE(value_of(call<calls::ListDictionaries>(*handle_)).empty())
      << "inspecting stores nothing";

  const auto report = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
  EXPECT_EQ(report, (dict::DictionaryImportReport{
                        inspection.id, "Fruit", 4, 3, 1, report.elapsed_ms, false, {}}));
  const auto again = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
  EXPECT_EQ(again, (dict::DictionaryImportReport{inspection.id, "Fruit", 4, 3, 1, 0, true, {}}));

  const auto listed = value_of(call<calls::ListDictionaries>(*handle_));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (dict::DictionaryDescription{inspection.id, "Fruit", "Fruit.mdx",
                                                    std::nullopt, 4, true}));
  const auto states = value_of(call<calls::ListDictionarySearchIndexStates>(*handle_));
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].status, dict::DictionarySearchIndexStatus::Pending);
  EXPECT_EQ(states[0].total_entry_count, 3u);
}

TEST_F(DictionaryCommands, LookUpSuggestResolveAndSearchAnImportedDictionary) {
  const auto id = import_and_index();

  const auto page = value_of(call<calls::LookupDictionary>(*handle_, {"Apples", 10, std::nullopt}));
  EXPECT_EQ(page.query, "Apples");
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].headword, "apple");
  EXPECT_EQ(page.entries[0].redirect_chain, (std::vector<std::string>{"apples", "apple"}));
  EXPECT_EQ(page.entries[0].query, "Apples");

  const auto suggestions =
      value_of(call<calls::SuggestDictionaryHeadwords>(*handle_, {"a", 1, std::nullopt}));
  ASSERT_EQ(suggestions.suggestions.size(), 1u);
  EXPECT_EQ(suggestions.suggestions[0].headword, "apple");
  ASSERT_TRUE(suggestions.next_cursor);
  const auto next = value_of(
      call<calls::SuggestDictionaryHeadwords>(*handle_, {"a", 1, suggestions.next_cursor}));
  ASSERT_EQ(next.suggestions.size(), 1u);
  EXPECT_EQ(next.suggestions[0].headword, "apples");
  EXPECT_FALSE(next.next_cursor);

  const auto resolved = value_of(call<calls::ResolveDictionaryQuery>(*handle_, "Cherry"));
  ASSERT_EQ(resolved.candidates.size(), 1u);
  EXPECT_EQ(resolved.candidates[0],
            (dict::DictionaryQueryCandidate{"cherry", dict::DictionaryQueryMatchKind::ExactOrAlias,
                                            1, 1}));
  EXPECT_TRUE(value_of(call<calls::ResolveDictionaryQuery>(*handle_, "")).candidates.empty());

  const auto hits =
      value_of(call<calls::SearchDictionaryFullText>(*handle_, {"fruit", 10, std::nullopt, {}}));
  ASSERT_EQ(hits.hits.size(), 3u);
  EXPECT_EQ(hits.hits[0].dictionary_id, id);
  EXPECT_EQ(hits.hits[0].headword, "apple");

  const auto empty = call<calls::LookupDictionary>(*handle_, {"  ", 0, std::nullopt});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code, "INVALID_ARGUMENT");
  EXPECT_EQ(empty.error().message, "查询内容不能为空");
}

TEST_F(DictionaryCommands, GroupsOrderAndRemovalGoThroughTheCatalogue) {
  const auto id = import_and_index();
  EXPECT_TRUE(value_of(call<calls::ListDictionaryGroups>(*handle_)).empty());
  const auto group =
      value_of(call<calls::UpsertDictionaryGroup>(*handle_, {"g1", " Fruit ", {id}, std::nullopt}));
  EXPECT_EQ(group, (dict::DictionaryGroup{"g1", " Fruit ", {id}, std::nullopt}));
  EXPECT_EQ(value_of(call<calls::ListDictionaryGroups>(*handle_)), std::vector{group});

  EXPECT_EQ(
      headwords_of(value_of(call<calls::LookupDictionaryGroup>(*handle_, {"g1", "banana", 5, {}}))),
      std::vector<std::string>{"banana"});
  EXPECT_EQ(value_of(call<calls::SuggestDictionaryGroupHeadwords>(*handle_, {"g1", "b", 5, {}}))
                .suggestions.size(),
            1u);
  EXPECT_EQ(value_of(call<calls::SearchDictionaryGroupFullText>(*handle_, {"g1", "yellow", 5, {}}))
                .hits.size(),
            1u);

  const auto reordered = value_of(call<calls::ReorderDictionaries>(*handle_, {id}));
  ASSERT_EQ(reordered.size(), 1u);
  const auto disabled = value_of(call<calls::SetDictionaryEnabled>(*handle_, id, false));
  EXPECT_FALSE(disabled.is_enabled);

  EXPECT_EQ(value_of(call<calls::RemoveDictionaryGroup>(*handle_, "g1")), group);
  const auto removed = value_of(call<calls::RemoveDictionary>(*handle_, id));
  EXPECT_EQ(removed.id, id);
  EXPECT_TRUE(value_of(call<calls::ListDictionaries>(*handle_)).empty());

  const auto again = call<calls::RemoveDictionary>(*handle_, id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "DICTIONARY_NOT_IMPORTED");
  EXPECT_EQ(again.error().message, "指定词典尚未导入");
  const auto empty_id = call<calls::SetDictionaryEnabled>(*handle_, "", true);
  ASSERT_FALSE(empty_id) << "an empty id reaches the store, which refuses it";
  EXPECT_EQ(empty_id.error().message, "词典 ID 不能为空");
}

TEST_F(DictionaryCommands, RebindingPointsTheCatalogueAtTheMovedFile) {
  const auto report = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
  const auto sha256 = report.dictionary_id.substr(5);
  const auto moved = dir_.path() / "moved";
  fs::create_directories(moved / "sub");
  fs::rename(mdx_, moved / "sub" / "Fruit.mdx");
  const dict::DictionarySourceManifest manifest{moved.string(),
                                                {{report.dictionary_id, sha256, "sub/Fruit.mdx"}}};
  EXPECT_EQ(value_of(call<calls::RebindDictionarySources>(*handle_, manifest)),
            (dict::DictionarySourceRebindReport{1, 1, 1, 0}));
  EXPECT_EQ(value_of(call<calls::RebindDictionarySources>(*handle_, manifest)),
            (dict::DictionarySourceRebindReport{1, 1, 0, 1}));
  EXPECT_EQ(value_of(call<calls::ListDictionaryResourceDiagnostics>(*handle_))[0].status,
            dict::DictionaryResourceDiagnosticStatus::NoCompanion)
      << "the MDD stayed behind";

  const auto outside = call<calls::RebindDictionarySources>(
      *handle_, {moved.string(), {{report.dictionary_id, sha256, "../dict/Fruit.mdd"}}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, "INVALID_ARGUMENT");
}

TEST_F(DictionaryCommands, AFailedIndexRefusesChunksUntilItIsReset) {
  const auto report = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
  const auto& id = report.dictionary_id;
  EXPECT_EQ(value_of(call<calls::PauseDictionarySearchIndex>(*handle_, id)).status,
            dict::DictionarySearchIndexStatus::Paused);
  // A body that no longer inflates fails the next chunk.
  {
    auto connection = db::Connection::open(dir_.file("korvale.db"));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(
        connection->exec("UPDATE dictionary_entries SET content = x'00', content_codec = "
                         "'ZLIB_UTF8' WHERE content IS NOT NULL"));
  }
  const auto failed = call<calls::BuildDictionarySearchIndexChunk>(*handle_, id, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(value_of(call<calls::ListDictionarySearchIndexStates>(*handle_))[0].status,
            dict::DictionarySearchIndexStatus::Failed);
  const auto refused = call<calls::BuildDictionarySearchIndexChunk>(*handle_, id, 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "词典全文索引已失败，请先重置索引");
  EXPECT_EQ(
      nlohmann::json::parse(refused.error().details),
      (nlohmann::json{{"dictionaryId", id}, {"reason", "DICTIONARY_SEARCH_INDEX_RESET_REQUIRED"}}));
  const auto reset = value_of(call<calls::ResetDictionarySearchIndex>(*handle_, id));
  EXPECT_EQ(reset.status, dict::DictionarySearchIndexStatus::Pending);
  EXPECT_EQ(reset.indexed_entry_count, 0u);
  EXPECT_FALSE(reset.last_indexed_ordinal);
}

TEST_F(DictionaryCommands, ResourcesDiagnosticsAndIndexChunksDoNotWaitForTheForegroundLane) {
  const auto report = value_of(call<calls::ImportDictionary>(*handle_, {mdx_, false}));
  const auto& id = report.dictionary_id;
  auto gate = std::make_shared<probe::Gate>();
  auto holding = std::async(std::launch::async, [&] {
    return handle_->request<probe::WaitAtGate<Of<calls::LookupDictionary>>>(gate);
  });
  gate->await_arrivals(1);

  const auto resource = value_of(call<calls::LookupDictionaryResource>(*handle_, id, "/A.PNG"));
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->resource_key, "\\a.png");
  EXPECT_EQ(resource->mime_type, "image/png");
  EXPECT_EQ(std::string(resource->bytes.begin(), resource->bytes.end()), "PNG0");
  EXPECT_FALSE(value_of(call<calls::LookupDictionaryResource>(*handle_, id, "\\missing.png")))
      << "a key the files do not hold is an absent reply";
  const auto unknown = call<calls::LookupDictionaryResource>(*handle_, "dict_unknown", "\\a.png");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (ApiError{"DICTIONARY_NOT_IMPORTED", "指定词典尚未导入",
                                       R"({"dictionaryId":"dict_unknown"})", false}));

  const auto diagnostics = value_of(call<calls::ListDictionaryResourceDiagnostics>(*handle_));
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0],
            (dict::DictionaryResourceDiagnostic{id,
                                                dict::DictionaryResourceDiagnosticStatus::Ready,
                                                1,
                                                1,
                                                1,
                                                {"已读取 1 个 MDD 分卷索引，共 1 条资源索引"}}));
  EXPECT_EQ(value_of(call<calls::BuildDictionarySearchIndexChunk>(*handle_, id, 500)).status,
            dict::DictionarySearchIndexStatus::Ready);

  gate->open();
  EXPECT_TRUE(holding.get());
}

TEST(InMemoryDictionaryCommands, ResourcesAndDiagnosticsFallBackToTheForegroundLane) {
  korvale::testing::TempDir dir;
  const auto mdx = write_fruit_dictionary(dir.path());
  auto handle = start_workspace({":memory:"});
  ASSERT_TRUE(handle);
  const auto id = value_of(call<calls::ImportDictionary>(*handle, {mdx, false})).dictionary_id;
  const auto resource = value_of(call<calls::LookupDictionaryResource>(*handle, id, "\\a.png"));
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->mime_type, "image/png");
  EXPECT_EQ(value_of(call<calls::ListDictionaryResourceDiagnostics>(*handle)).size(), 1u);
  EXPECT_EQ(value_of(call<calls::BuildDictionarySearchIndexChunk>(*handle, id, 500)).status,
            dict::DictionarySearchIndexStatus::Ready);
  EXPECT_TRUE(handle->close());
}

TEST(ClosedWorkspace, EveryDictionaryMethodAnswersClosed) {
  auto handle = start_workspace({":memory:"});
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->close());
  const auto& h = *handle;
  const auto closed = [](const auto& reply) {
    return !reply && reply.error().code == "WORKSPACE_CLOSED";
  };
  EXPECT_TRUE(closed(call<calls::InspectDictionary>(h, "a.mdx")));
  EXPECT_TRUE(closed(call<calls::ImportDictionary>(h, {"a.mdx", false})));
  EXPECT_TRUE(closed(call<calls::RebindDictionarySources>(h, {})));
  EXPECT_TRUE(closed(call<calls::ListDictionaries>(h)));
  EXPECT_TRUE(closed(call<calls::ReorderDictionaries>(h, {})));
  EXPECT_TRUE(closed(call<calls::SetDictionaryEnabled>(h, "d", true)));
  EXPECT_TRUE(closed(call<calls::RemoveDictionary>(h, "d")));
  EXPECT_TRUE(closed(call<calls::ListDictionaryGroups>(h)));
  EXPECT_TRUE(closed(call<calls::UpsertDictionaryGroup>(h, {})));
  EXPECT_TRUE(closed(call<calls::RemoveDictionaryGroup>(h, "g")));
  EXPECT_TRUE(closed(call<calls::ListDictionarySearchIndexStates>(h)));
  EXPECT_TRUE(closed(call<calls::BuildDictionarySearchIndexChunk>(h, "d", 1)));
  EXPECT_TRUE(closed(call<calls::PauseDictionarySearchIndex>(h, "d")));
  EXPECT_TRUE(closed(call<calls::ResetDictionarySearchIndex>(h, "d")));
  EXPECT_TRUE(closed(call<calls::LookupDictionary>(h, {})));
  EXPECT_TRUE(closed(call<calls::LookupDictionaryGroup>(h, {})));
  EXPECT_TRUE(closed(call<calls::SuggestDictionaryHeadwords>(h, {})));
  EXPECT_TRUE(closed(call<calls::SuggestDictionaryGroupHeadwords>(h, {})));
  EXPECT_TRUE(closed(call<calls::SearchDictionaryFullText>(h, {})));
  EXPECT_TRUE(closed(call<calls::SearchDictionaryGroupFullText>(h, {})));
  EXPECT_TRUE(closed(call<calls::ResolveDictionaryQuery>(h, "a")));
  EXPECT_TRUE(closed(call<calls::LookupDictionaryResource>(h, "d", "k")));
  EXPECT_TRUE(closed(call<calls::ListDictionaryResourceDiagnostics>(h)));
}

}  // namespace
}  // namespace korvale::workspace
