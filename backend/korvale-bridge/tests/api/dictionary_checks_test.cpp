// The argument checks of the dictionary calls, through the library's exports. The workspace is
// closed first: a request that passes its check reaches the workspace and answers
// WORKSPACE_CLOSED, one that fails answers INVALID_ARGUMENT naming its field, so every case also
// shows that a refused request never reached the workspace.
#include <gtest/gtest.h>

#include <cstdio>

#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

std::string bytes_of(size_t length, char fill = 'a') {
  return std::string(length, fill);
}

// A valid SHA-256 text, distinct for every `n`.
std::string digest_of(size_t n) {
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016zx", n);
  return std::string(48, '0') + tail;
}

WireBytes optional_text(const std::optional<std::string>& text) {
  return text ? WireBytes().some_text(*text) : WireBytes().absent();
}

WireBytes texts(const std::vector<std::string>& values) {
  WireBytes bytes;
  bytes.i32(static_cast<int32_t>(values.size()));
  for (const auto& value : values) bytes.text(value);
  return bytes;
}

std::vector<std::string> ids(size_t count, std::string_view prefix = "dict_") {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

WireBytes page(std::string_view query, uint32_t page_size,
               std::optional<std::string> cursor = std::nullopt) {
  return WireBytes().text(query).u32(page_size).append(optional_text(cursor));
}

WireBytes group_page(std::string_view group, std::string_view query, uint32_t page_size,
                     std::optional<std::string> cursor = std::nullopt) {
  return WireBytes().text(group).append(page(query, page_size, std::move(cursor)));
}

WireBytes full_text(std::string_view query, uint32_t page_size, std::optional<std::string> cursor,
                    const std::vector<std::string>& dictionary_ids) {
  return page(query, page_size, std::move(cursor)).append(texts(dictionary_ids));
}

WireBytes upsert(std::string_view group, std::string_view name,
                 const std::vector<std::string>& members,
                 std::optional<std::string> overview = std::nullopt) {
  return WireBytes()
      .text(group)
      .text(name)
      .append(texts(members))
      .append(optional_text(std::move(overview)));
}

struct Candidate {
  std::string id;
  std::string sha256;
  std::string path;
};
Candidate candidate(size_t n) {
  return {"dict_" + digest_of(n), digest_of(n), "d" + std::to_string(n) + ".mdx"};
}
WireBytes rebind(std::string_view root, const std::vector<Candidate>& candidates) {
  WireBytes bytes;
  bytes.text(root).i32(static_cast<int32_t>(candidates.size()));
  for (const auto& c : candidates) bytes.text(c.id).text(c.sha256).text(c.path);
  return bytes;
}
std::vector<Candidate> candidates(size_t count) {
  std::vector<Candidate> out;
  for (size_t i = 0; i < count; ++i) out.push_back(candidate(i));
  return out;
}

// Without `details` the request passes its check. With them, `details` is the whole detail
// object; with `field` only, it is {"field": field}.
struct CheckCase {
  const char* name;
  int32_t function;
  WireBytes arguments;
  const char* field = nullptr;
  std::string message = {};
  std::string details = {};
};

CheckCase passes(const char* name, int32_t function, WireBytes arguments) {
  return {name, function, std::move(arguments)};
}
CheckCase refused(const char* name, int32_t function, WireBytes arguments, const char* field,
                  std::string message) {
  return {name, function, std::move(arguments), field, std::move(message)};
}

std::vector<CheckCase> check_cases() {
  using namespace fn;
  std::vector<CheckCase> cases;
  const auto add = [&](CheckCase c) { cases.push_back(std::move(c)); };
  const auto over = [](size_t limit) { return bytes_of(limit + 1); };

  // look-up and headword suggestions over all dictionaries
  for (const auto& [function, word] :
       {std::pair{kLookupDictionary, "词典"}, std::pair{kSuggestDictionaryHeadwords, "词头"}}) {
    const std::string w = word;
    const auto query = w + "查询内容超过安全长度上限";
    const auto size = w + "查询页大小超过 100 条";
    const auto cursor = w + "查询游标超过安全长度上限";
    add(passes("query at the limit, page size 0", function, page(bytes_of(16384), 0)));
    add(passes("page size 100, cursor of 32", function, page("a", 100, bytes_of(32))));
    add(refused("query over the limit", function, page(over(16384), 1), "query", query));
    add(refused("query checked before page size", function, page(over(16384), 200), "query",
                query));
    add(refused("page size 101", function, page("a", 101), "pageSize", size));
    add(refused("cursor of 33", function, page("a", 1, bytes_of(33)), "cursor", cursor));
  }

  // group scope: look-up and suggestions (ordinary), full text
  for (const int32_t function : {kLookupDictionaryGroup, kSuggestDictionaryGroupHeadwords}) {
    add(passes("group limits, page size 0", function,
               group_page(bytes_of(256), bytes_of(16384), 0, bytes_of(2048))));
    add(refused("empty group before a long query", function, group_page("", over(16384), 1),
                "groupId", "词典分组 ID 不能为空"));
    add(refused("group of 257", function, group_page(over(256), "a", 1), "groupId",
                "词典分组 ID 超过安全长度上限"));
    add(refused("query over 16,384", function, group_page("g", over(16384), 1), "query",
                "词典分组查询内容超过安全长度上限"));
    add(refused("page size 101", function, group_page("g", "a", 101), "pageSize",
                "词典分组查询页大小必须在安全范围内"));
    add(refused("cursor of 2,049", function, group_page("g", "a", 1, over(2048)), "cursor",
                "词典分组查询游标超过安全长度上限"));
  }
  add(passes("group full text at its limits", kSearchDictionaryGroupFullText,
             group_page("g", bytes_of(1024), 100, bytes_of(2048))));
  add(refused("group full text, query over 1,024", kSearchDictionaryGroupFullText,
              group_page("g", over(1024), 1), "query", "词典分组查询内容超过安全长度上限"));
  add(refused("group full text, page size 0", kSearchDictionaryGroupFullText,
              group_page("g", "a", 0), "pageSize", "词典分组查询页大小必须在安全范围内"));

  // full text over all dictionaries or a chosen set
  add(passes("full text at its limits", kSearchDictionaryFullText,
             full_text(bytes_of(1024), 100, bytes_of(2048), ids(1024))));
  add(refused("full text, query over 1,024", kSearchDictionaryFullText,
              full_text(over(1024), 1, std::nullopt, {}), "query",
              "词典全文查询内容超过安全长度上限"));
  add(refused("full text, page size 0", kSearchDictionaryFullText,
              full_text("a", 0, std::nullopt, {}), "pageSize",
              "词典全文查询页大小必须在 1 到 100 之间"));
  add(refused("full text, long query before page size 0", kSearchDictionaryFullText,
              full_text(bytes_of(2000), 0, std::nullopt, {}), "query",
              "词典全文查询内容超过安全长度上限"));
  add(refused("full text, page size 101", kSearchDictionaryFullText,
              full_text("a", 101, std::nullopt, {}), "pageSize",
              "词典全文查询页大小必须在 1 到 100 之间"));
  add(refused("full text, cursor of 2,049", kSearchDictionaryFullText,
              full_text("a", 1, over(2048), {}), "cursor", "词典全文查询游标超过安全长度上限"));
  add(refused("full text, 1,025 dictionaries", kSearchDictionaryFullText,
              full_text("a", 1, std::nullopt, ids(1025)), "dictionaryIds",
              "词典全文查询范围超过 1,024 本词典"));
  add(refused("full text, a, empty, a", kSearchDictionaryFullText,
              full_text("a", 1, std::nullopt, {"a", "", "a"}), "dictionaryId", "词典 ID 不能为空"));
  add(refused("full text, a, b, a", kSearchDictionaryFullText,
              full_text("a", 1, std::nullopt, {"a", "b", "a"}), "dictionaryIds",
              "词典全文查询范围包含重复词典 ID"));
  add(refused("full text, an id of 257", kSearchDictionaryFullText,
              full_text("a", 1, std::nullopt, {over(256)}), "dictionaryId",
              "词典 ID 超过安全长度上限"));

  // groups
  add(passes("group with blanks around its name", kUpsertDictionaryGroup,
             upsert(bytes_of(256), "  Name  ", ids(1024), "dict_3")));
  add(refused("empty group and name", kUpsertDictionaryGroup, upsert("", "", {"a"}), "groupId",
              "词典分组 ID 不能为空"));
  add(refused("name of three blanks", kUpsertDictionaryGroup, upsert("g", "   ", {"a"}), "name",
              "词典分组名称不能为空"));
  add(refused("name of 257 bytes", kUpsertDictionaryGroup, upsert("g", over(256), {"a"}), "name",
              "词典分组名称超过安全长度上限"));
  add(refused("no member", kUpsertDictionaryGroup, upsert("g", "n", {}), "orderedDictionaryIds",
              "词典分组至少需要一本词典"));
  add(refused("1,025 members", kUpsertDictionaryGroup, upsert("g", "n", ids(1025)),
              "orderedDictionaryIds", "词典分组范围超过 1,024 本词典"));
  add(refused("an empty member", kUpsertDictionaryGroup, upsert("g", "n", {"a", ""}),
              "dictionaryId", "词典 ID 不能为空"));
  add(refused("members a, b, a", kUpsertDictionaryGroup, upsert("g", "n", {"a", "b", "a"}),
              "orderedDictionaryIds", "词典分组包含重复词典 ID"));
  add(refused("an empty overview", kUpsertDictionaryGroup, upsert("g", "n", {"a"}, ""),
              "dictionaryId", "词典 ID 不能为空"));
  add(refused("an overview outside the group", kUpsertDictionaryGroup, upsert("g", "n", {"a"}, "b"),
              "overviewDictionaryId", "概述词典必须属于当前分组"));
  add(passes("remove a group of 256", kRemoveDictionaryGroup, WireBytes().text(bytes_of(256))));
  add(refused("remove an empty group", kRemoveDictionaryGroup, WireBytes().text(""), "groupId",
              "词典分组 ID 不能为空"));
  add(refused("remove a group of 257", kRemoveDictionaryGroup, WireBytes().text(over(256)),
              "groupId", "词典分组 ID 超过安全长度上限"));

  // the catalogue
  auto with_empty = ids(1023);
  with_empty.push_back("");
  add(passes("reorder 1,024 with an empty id and a repeat", kReorderDictionaries, texts([&] {
               auto list = with_empty;
               list[1] = list[0];
               return list;
             }())));
  add(passes("reorder nothing", kReorderDictionaries, texts({})));
  auto long_in_many = ids(1025);
  long_in_many[0] = over(256);
  add(refused("reorder 1,025 ids, one too long", kReorderDictionaries, texts(long_in_many),
              "orderedDictionaryIds", "词典排序数量超过 1,024 本"));
  add(refused("reorder an id of 257", kReorderDictionaries, texts({"a", over(256)}),
              "orderedDictionaryIds", "词典排序 ID 超过安全长度上限"));
  for (const int32_t function : {kRemoveDictionary, kSetDictionaryEnabled}) {
    const auto flag = function == kSetDictionaryEnabled ? WireBytes().boolean(true) : WireBytes();
    add(passes("an empty id", function, WireBytes().text("").append(flag)));
    add(passes("an id of 256", function, WireBytes().text(bytes_of(256)).append(flag)));
    add(refused("an id of 257", function, WireBytes().text(over(256)).append(flag), "dictionaryId",
                "词典 ID 超过安全长度上限"));
  }

  // the search index
  add(passes("batch of 1", kBuildDictionarySearchIndexChunk, WireBytes().text("d").u32(1)));
  add(passes("batch of 500", kBuildDictionarySearchIndexChunk, WireBytes().text("d").u32(500)));
  add(refused("batch of 0", kBuildDictionarySearchIndexChunk, WireBytes().text("d").u32(0),
              "batchSize", "词典全文索引分块大小必须在 1 到 500 之间"));
  add(refused("batch of 501", kBuildDictionarySearchIndexChunk, WireBytes().text("d").u32(501),
              "batchSize", "词典全文索引分块大小必须在 1 到 500 之间"));
  add(refused("chunk of an empty id", kBuildDictionarySearchIndexChunk, WireBytes().text("").u32(0),
              "dictionaryId", "词典 ID 不能为空"));
  for (const int32_t function : {kPauseDictionarySearchIndex, kResetDictionarySearchIndex}) {
    add(passes("an id of 256", function, WireBytes().text(bytes_of(256))));
    add(refused("an empty id", function, WireBytes().text(""), "dictionaryId", "词典 ID 不能为空"));
    add(refused("an id of 257", function, WireBytes().text(over(256)), "dictionaryId",
                "词典 ID 超过安全长度上限"));
  }

  // resources, resolution, files
  add(passes("an empty resource request", kLookupDictionaryResource,
             WireBytes().text("").text("")));
  add(refused("a resource of a long id", kLookupDictionaryResource,
              WireBytes().text(over(256)).text(over(16384)), "dictionaryId",
              "词典 ID 超过安全长度上限"));
  add(refused("a resource key over 16,384", kLookupDictionaryResource,
              WireBytes().text("d").text(over(16384)), "resourceKey",
              "词典资源键超过安全长度上限"));
  add(passes("resolve nothing", kResolveDictionaryQuery, WireBytes().text("")));
  add(passes("resolve 16,384 bytes", kResolveDictionaryQuery, WireBytes().text(bytes_of(16384))));
  add(refused("resolve 16,385 bytes", kResolveDictionaryQuery, WireBytes().text(over(16384)),
              "query", "词典查询内容超过安全长度上限"));
  add(passes("inspect a path of 16,384", kInspectDictionary, WireBytes().text(bytes_of(16384))));
  add(refused("inspect a path of 16,385", kInspectDictionary, WireBytes().text(over(16384)), "path",
              "词典文件路径超过安全长度上限"));
  add(passes("import a path of 16,384", kImportDictionary,
             WireBytes().text(bytes_of(16384)).boolean(false)));
  add(refused("import a path of 16,385", kImportDictionary,
              WireBytes().text(over(16384)).boolean(true), "path", "词典文件路径超过安全长度上限"));

  // rebinding
  add(passes("rebind 1,024 candidates", kRebindDictionarySources,
             rebind(bytes_of(16384), candidates(1024))));
  add(passes("rebind nothing under an empty root", kRebindDictionarySources, rebind("", {})));
  add(refused("rebind a root over 16,384", kRebindDictionarySources, rebind(over(16384), {}),
              "rootPath", "词典来源根目录超过安全长度上限"));
  add(refused("rebind 1,025 candidates", kRebindDictionarySources, rebind("/r", candidates(1025)),
              "candidates", "词典来源清单超过 1,024 本词典"));
  auto long_id = candidate(1);
  long_id.id = over(256);
  add(refused("rebind an id of 257", kRebindDictionarySources, rebind("/r", {long_id}),
              "dictionaryId", "词典来源 ID 超过安全长度上限"));
  auto long_path = candidate(1);
  long_path.path = over(16384);
  add(refused("rebind a relative path over 16,384", kRebindDictionarySources,
              rebind("/r", {long_path}), "relativePath", "词典来源相对路径超过安全长度上限"));
  auto upper = candidate(1);
  upper.sha256 = std::string(48, '0') + "000000000000000A";
  upper.id = "dict_" + upper.sha256;
  add(refused("rebind an upper-case digest", kRebindDictionarySources, rebind("/r", {upper}),
              "sha256", "词典来源 SHA-256 无效"));
  auto mismatch = candidate(1);
  mismatch.id = candidate(2).id;
  add(refused("rebind an id of another digest", kRebindDictionarySources, rebind("/r", {mismatch}),
              "dictionaryId", "词典来源 ID 与 SHA-256 不匹配"));
  add({"rebind the same id twice", kRebindDictionarySources,
       rebind("/r", {candidate(1), candidate(1)}), "dictionaryId", "词典来源清单包含重复词典 ID",
       R"({"dictionaryId":")" + candidate(1).id +
           R"(","field":"dictionaryId","reason":"DUPLICATE_DICTIONARY_ID"})"});
  auto same_path = candidate(2);
  same_path.path = candidate(1).path;
  add({"rebind two ids to one path", kRebindDictionarySources,
       rebind("/r", {candidate(1), same_path}), "relativePath", "词典来源清单包含重复相对路径",
       R"({"field":"relativePath","reason":"DUPLICATE_DICTIONARY_SOURCE_PATH","relativePath":")" +
           candidate(1).path + "\"}"});
  return cases;
}

class DictionaryCallChecks : public OpenWorkspace {
 protected:
  void SetUp() override {
    OpenWorkspace::SetUp();
    ASSERT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  }
};

TEST_F(DictionaryCallChecks, RefuseEachBadArgumentByItsFieldBeforeTheWorkspace) {
  for (const auto& c : check_cases()) {
    const auto reply = call_on(handle_, c.function, c.arguments);
    WireCursor cursor(reply);
    ASSERT_EQ(cursor.u8(), 1) << c.name << " (function " << c.function << ")";
    const auto error = read_api_error(cursor);
    EXPECT_TRUE(cursor.at_end()) << c.name;
    if (c.field == nullptr) {
      EXPECT_EQ(error.code, "WORKSPACE_CLOSED") << c.name << " (function " << c.function << ")";
      continue;
    }
    EXPECT_EQ(error.code, "INVALID_ARGUMENT") << c.name;
    EXPECT_EQ(error.message, c.message) << c.name;
    const auto details =
        c.details.empty() ? std::string(R"({"field":")") + c.field + "\"}" : c.details;
    EXPECT_EQ(error.details, details) << c.name;
    EXPECT_FALSE(error.retryable) << c.name;
  }
}

TEST(DictionaryDirectoryScanCheck, RefusesALongRootWithoutAWorkspace) {
  ASSERT_TRUE(start_bridge());
  const auto reply = call(fn::kScanDictionaryDirectory, WireBytes().text(bytes_of(16385)));
  EXPECT_EQ(reply, WireBytes()
                       .u8(1)
                       .text("INVALID_ARGUMENT")
                       .text("词典目录路径超过安全长度上限")
                       .text(R"({"field":"rootPath"})")
                       .boolean(false)
                       .bytes());
  const auto scanned = call(fn::kScanDictionaryDirectory, WireBytes().text("/" + bytes_of(16383)));
  WireCursor cursor(scanned);
  ASSERT_EQ(cursor.u8(), 1);
  EXPECT_NE(read_api_error(cursor).code, "INVALID_ARGUMENT") << "16,384 bytes reach the scan";
}

}  // namespace
}  // namespace korvale::bridge::testing
