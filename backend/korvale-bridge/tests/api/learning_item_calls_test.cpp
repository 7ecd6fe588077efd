// Collecting, editing, archiving, finding and listing learning items, and the wordbook calls,
// through the library's exports against a real learning database.
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

struct Counts {
  uint64_t learning, known, unlearned, suspended, archived;
};
Counts read_counts(WireCursor& c) {
  return {c.u64(), c.u64(), c.u64(), c.u64(), c.u64()};
}

using ItemPage = Page<ItemRecord>;
ItemPage read_item_page(WireCursor& c) {
  return read_page<ItemRecord>(c, read_item);
}

WireBytes update_request(const std::string& request_id, const ItemRecord& item, int32_t state,
                         std::vector<int32_t> kinds) {
  WireBytes bytes;
  bytes.text(request_id)
      .text(item.id)
      .u64(item.revision)
      .some_text("跑")
      .some_text("常用")
      .i32(2)
      .text("verb")
      .text("常见")
      .i32(state)
      .i32(static_cast<int32_t>(kinds.size()));
  for (auto kind : kinds) bytes.i32(kind);
  return bytes.i64(kNowMs + 1000);
}

WireBytes archive_request(const std::string& request_id, const std::string& item_id,
                          uint64_t revision) {
  return WireBytes().text(request_id).text(item_id).u64(revision).i64(kNowMs + 2000);
}

WireBytes item_query(std::optional<std::string> search, std::optional<int32_t> state,
                     bool include_archived, uint32_t limit, std::optional<std::string> cursor) {
  WireBytes bytes;
  if (search)
    bytes.some_text(*search);
  else
    bytes.absent();
  if (state)
    bytes.u8(1).i32(*state);
  else
    bytes.absent();
  bytes.boolean(include_archived).u32(limit);
  if (cursor)
    bytes.some_text(*cursor);
  else
    bytes.absent();
  return bytes;
}

using LearningItemCalls = OpenWorkspace;

TEST_F(LearningItemCalls, CollectEditAndArchiveAnItem) {
  const auto request_id = new_request_id();
  const auto request = collect_request(request_id, 0, "Run", {3, 0});
  const auto item = must<ItemRecord>(fn::kCollectLearningItem, request, read_item);
  EXPECT_EQ(item.kind, 0);
  EXPECT_EQ(item.surface, "Run");
  EXPECT_EQ(item.languageTag, "en");
  EXPECT_EQ(item.state, 0);
  EXPECT_EQ(item.revision, 0u);
  EXPECT_EQ(item.importance, 1u);
  ASSERT_EQ(item.cards.size(), 2u);
  // Ordered by the kind's stored text: MEANING_RECALL before SPELLING.
  EXPECT_EQ(item.cards[0].kind, 0);
  EXPECT_EQ(item.cards[1].kind, 3);
  EXPECT_EQ(item.cards[0].fsrsVersion, "6.6.1") << "a card never scheduled";
  EXPECT_EQ(item.cards[0].learningItemId, item.id);
  EXPECT_TRUE(item.cards[0].isEnabled);

  // The same request again is answered from its replay: the same item, nothing added.
  const auto replayed = must<ItemRecord>(fn::kCollectLearningItem, request, read_item);
  EXPECT_EQ(replayed.id, item.id);
  EXPECT_EQ(replayed.revision, item.revision);

  const auto updated = must<ItemRecord>(fn::kUpdateLearningItem,
                                        update_request(new_request_id(), item, 1, {0}), read_item);
  EXPECT_EQ(updated.revision, item.revision + 1);
  EXPECT_EQ(updated.state, 1);
  EXPECT_EQ(updated.userMeaning, "跑");
  EXPECT_EQ(updated.userNote, "常用");
  EXPECT_EQ(updated.tagNames.size(), 2u);
  ASSERT_EQ(updated.cards.size(), 2u);
  EXPECT_TRUE(updated.cards[0].isEnabled);
  EXPECT_FALSE(updated.cards[1].isEnabled) << "a disabled card stays in the list";

  // Archiving with the revision from before the edit is a conflict and changes nothing.
  const auto stale =
      refused(fn::kArchiveLearningItem, archive_request(new_request_id(), item.id, item.revision));
  EXPECT_EQ(stale.code, "INVALID_ARGUMENT");
  EXPECT_EQ(stale.message, "数据已在其他操作中更新");
  EXPECT_NE(stale.details.find(R"("reason":"REVISION_CONFLICT")"), std::string::npos);
  EXPECT_EQ(must<std::optional<ItemRecord>>(
                fn::kFindWordbookItem, WireBytes().text("run"),
                [](WireCursor& c) { return read_optional<ItemRecord>(c, read_item); })
                ->state,
            1);

  const auto archived =
      must<ItemRecord>(fn::kArchiveLearningItem,
                       archive_request(new_request_id(), item.id, updated.revision), read_item);
  EXPECT_EQ(archived.state, 3);
  EXPECT_GT(archived.revision, updated.revision);
}

TEST_F(LearningItemCalls, FindListAndCount) {
  const auto find = [&](const std::string& text) {
    return must<std::optional<ItemRecord>>(
        fn::kFindWordbookItem, WireBytes().text(text),
        [](WireCursor& c) { return read_optional<ItemRecord>(c, read_item); });
  };
  EXPECT_EQ(call_on(handle_, fn::kFindWordbookItem, WireBytes().text("never")),
            (std::vector<uint8_t>{0, 0}))
      << "success without an item";

  const auto apple = collect_word("apple");
  collect_word("apply");
  must<ItemRecord>(fn::kCollectLearningItem, collect_request(new_request_id(), 1, "look up", {0}),
                   read_item);
  const auto found = find("  apple ");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, apple.id);

  const auto all = must<ItemPage>(fn::kListLearningItems,
                                  item_query(std::nullopt, std::nullopt, false, 2, std::nullopt),
                                  read_item_page);
  ASSERT_EQ(all.items.size(), 2u);
  ASSERT_TRUE(all.nextCursor);
  const auto rest = must<ItemPage>(fn::kListLearningItems,
                                   item_query(std::nullopt, std::nullopt, false, 2, all.nextCursor),
                                   read_item_page);
  ASSERT_EQ(rest.items.size(), 1u);
  EXPECT_FALSE(rest.nextCursor);
  EXPECT_NE(rest.items[0].id, all.items[0].id);
  EXPECT_NE(rest.items[0].id, all.items[1].id);

  const auto searched =
      must<ItemPage>(fn::kListLearningItems,
                     item_query("APPL", std::nullopt, false, 100, std::nullopt), read_item_page);
  EXPECT_EQ(searched.items.size(), 2u);
  const auto archived_only =
      must<ItemPage>(fn::kListLearningItems, item_query(std::nullopt, 3, false, 100, std::nullopt),
                     read_item_page);
  EXPECT_TRUE(archived_only.items.empty());

  const auto moved =
      refused(fn::kListLearningItems, item_query("other", std::nullopt, false, 2, all.nextCursor));
  EXPECT_EQ(moved.code, "INVALID_ARGUMENT");
  EXPECT_EQ(moved.details, R"({"field":"cursor"})");

  const auto counts = must<Counts>(fn::kGetLearningItemStateCounts, WireBytes(), read_counts);
  EXPECT_EQ(counts.learning, 3u);
  EXPECT_LE(counts.unlearned, counts.learning);
  EXPECT_EQ(counts.known + counts.suspended + counts.archived, 0u);

  const auto texts = must<Page<std::string>>(
      fn::kListCollectedWordTexts, WireBytes().u32(100).absent(), [](WireCursor& c) {
        return read_page<std::string>(c, [](WireCursor& x) { return x.text(); });
      });
  EXPECT_EQ(texts.items, (std::vector<std::string>{"apple", "apply", "look up"}));
  EXPECT_FALSE(texts.nextCursor);
}

TEST_F(LearningItemCalls, StoreRefusalsComeBackWithTheirField) {
  const InvalidCall cases[] = {
      {"page size 0", fn::kListLearningItems,
       item_query(std::nullopt, std::nullopt, false, 0, std::nullopt),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"page size 101", fn::kListLearningItems,
       item_query(std::nullopt, std::nullopt, false, 101, std::nullopt),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"cursor that is no UUID", fn::kListCollectedWordTexts, WireBytes().u32(10).some_text("x"),
       "必须是 UUID", "cursor"},
      {"client request id of another version", fn::kCollectLearningItem,
       collect_request("0190a0b0-0000-4000-8000-000000000001", 0, "x", {0}), "必须是 UUIDv7",
       "clientRequestId"},
      {"no review kind", fn::kCollectLearningItem, collect_request(new_request_id(), 0, "x", {}),
       "至少选择一种复习卡型", "reviewKinds"},
      {"empty text to find", fn::kFindWordbookItem, WireBytes().text("  "), "内容不能为空", "text"},
      {"wordbook id with an underscore", fn::kSetWordbookScope, WireBytes().text("cet_4"),
       "单词本标识无效", "wordbookId"},
      {"wordbook page size 101", fn::kListWordbookEntries, WireBytes().text("").u32(101).absent(),
       "分页大小必须在 1 到 100 之间", "pageSize"},
  };
  for (const auto& c : cases) expect_invalid(c);
  const auto counts = must<Counts>(fn::kGetLearningItemStateCounts, WireBytes(), read_counts);
  EXPECT_EQ(counts.learning, 0u) << "nothing was collected";
}

TEST_F(LearningItemCalls, MalformedRequestsAreFaultsAndChangeNothing) {
  EXPECT_EQ(faulted(fn::kCollectLearningItem, collect_request(new_request_id(), 3, "x", {0}))
                .rfind("not implemented", 0),
            0u);
  // init_app ran at start-up, so the fault carries the stack trace after the message.
  EXPECT_EQ(faulted(fn::kCollectLearningItem, collect_request(new_request_id(), 0, "x", {8}))
                .rfind("internal error: entered unreachable code: Invalid variant for "
                       "ReviewKindDto: 8\nstack backtrace:",
                       0),
            0u);
  auto long_by_one = collect_request(new_request_id(), 0, "x", {0});
  long_by_one.u8(0);
  faulted(fn::kCollectLearningItem, long_by_one);
  EXPECT_EQ(faulted(fn::kListLearningItems, item_query(std::nullopt, 4, false, 10, std::nullopt))
                .rfind("internal error: entered unreachable code: Invalid variant for "
                       "LearningItemStateDto: 4",
                       0),
            0u);
  const auto counts = must<Counts>(fn::kGetLearningItemStateCounts, WireBytes(), read_counts);
  EXPECT_EQ(counts.learning, 0u);
}

struct ImportReport {
  uint32_t imported, skipped, failed;
};
ImportReport read_report(WireCursor& c) {
  return {c.u32(), c.u32(), c.u32()};
}

TEST_F(LearningItemCalls, WordbooksScopeSeedImportAndPage) {
  EXPECT_EQ(call_on(handle_, fn::kSetWordbookScope, WireBytes().text("")), std::vector<uint8_t>{0});
  collect_word("outside");
  EXPECT_EQ(call_on(handle_, fn::kSetWordbookScope, WireBytes().text("cet-4")),
            std::vector<uint8_t>{0});

  const auto empty =
      must<ImportReport>(fn::kEnsureWordbookWords, WireBytes().i32(0).i64(kNowMs), read_report);
  EXPECT_EQ(empty.imported + empty.skipped + empty.failed, 0u);
  const auto seeded = must<ImportReport>(
      fn::kEnsureWordbookWords,
      WireBytes().i32(3).text("abandon").text("ability").text("take off").i64(kNowMs), read_report);
  EXPECT_EQ(seeded.imported, 3u);

  const auto counts = must<Counts>(fn::kGetLearningItemStateCounts, WireBytes(), read_counts);
  EXPECT_EQ(counts.learning, 3u) << "only the wordbook's items";

  // An import record: a collect request, the target state, the time, the progress flag.
  const auto record = [&](const std::string& word, int32_t state) {
    return WireBytes()
        .append(collect_request(new_request_id(), 0, word, {0}))
        .i32(state)
        .i64(kNowMs)
        .u8(0);
  };
  const auto imported = must<ImportReport>(
      fn::kImportLearningItemsBatch,
      WireBytes().i32(2).append(record("known", 1)).append(record("abandon", 0)), read_report);
  EXPECT_EQ(imported.imported, 1u);
  EXPECT_EQ(imported.skipped, 1u);
  const auto archived =
      refused(fn::kImportLearningItemsBatch, WireBytes().i32(1).append(record("gone", 3)));
  EXPECT_EQ(archived.message, "导入学习记录只能写入学习中或已掌握状态");
  EXPECT_EQ(archived.details, R"({"field":"targetState"})");
  EXPECT_EQ(faulted(fn::kImportLearningItemsBatch, WireBytes().i32(1).append(record("x", 7)))
                .rfind("internal error: entered unreachable code: Invalid variant for "
                       "LearningItemStateDto: 7",
                       0),
            0u);

  // WordbookEntryDto: id, surface, revision.
  const auto read_entries = [](WireCursor& c) {
    return read_page<std::string>(c, [](WireCursor& x) {
      x.text();
      auto surface = x.text();
      x.u64();
      return surface;
    });
  };
  const auto first = must<Page<std::string>>(fn::kListWordbookEntries,
                                             WireBytes().text("").u32(2).absent(), read_entries);
  EXPECT_EQ(first.items, (std::vector<std::string>{"abandon", "ability"}));
  ASSERT_TRUE(first.nextCursor);
  const auto last = must<Page<std::string>>(
      fn::kListWordbookEntries, WireBytes().text("").u32(2).some_text(*first.nextCursor),
      read_entries);
  EXPECT_EQ(last.items, (std::vector<std::string>{"known", "take off"}));
  EXPECT_FALSE(last.nextCursor);
}

}  // namespace
}  // namespace korvale::bridge::testing
