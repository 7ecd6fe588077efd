// The catalogue: order, enabling, removal and the clean-up of dictionaries whose files are gone.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;

class Catalogue : public StoreTest {
 protected:
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    const auto listed = repository::list_dictionaries(store());
    for (const auto& d : listed.value()) out.push_back(d.id);
    return out;
  }
  void touch(const std::string& path) { std::ofstream(path) << "mdx"; }
};

TEST_F(Catalogue, ListsInStoredOrderAndReorders) {
  const auto a = import("a", {body("x", "1")}, "A");
  const auto b = import("b", {body("x", "1"), body("y", "2")});
  const auto c = import("c", {body("x", "1")});
  EXPECT_THAT(ids(), ElementsAre(a, b, c));
  const auto listed = repository::list_dictionaries(store()).value();
  EXPECT_EQ(listed[0], (DictionaryDescription{a, "A", "a.mdx", std::nullopt, 1, true}));
  EXPECT_EQ(listed[1].entry_count, 2u);

  auto reordered = repository::reorder_dictionaries(store(), {c, a});
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->size(), 3u);
  EXPECT_THAT(ids(), ElementsAre(c, a, b));  // the unlisted one keeps its place after them

  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{a, "dict_missing"}, "词典排序包含尚未导入的词典"},
      {{a, b, a}, "词典排序包含重复词典 ID"},
  };
  for (const auto& [order, message] : refused) {
    auto result = repository::reorder_dictionaries(store(), order);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message);
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
  }
  EXPECT_THAT(ids(), ElementsAre(c, a, b));
}

TEST_F(Catalogue, EnablesAndRemoves) {
  const auto a = import("a", {body("x", "1"), body("y", "2")});
  const auto b = import("b", {body("x", "1")});
  const auto c = import("c", {body("x", "1")});
  auto disabled = repository::set_dictionary_enabled(store(), b, false);
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->is_enabled);
  exec(
      "INSERT INTO dictionary_entries_fts (headword, plain_text, dictionary_id, ordinal) "
      "SELECT headword, 'x', dictionary_id, ordinal FROM dictionary_entries");

  auto removed = repository::remove_dictionary(store(), a);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->entry_count, 2u);
  EXPECT_THAT(ids(), ElementsAre(b, c));
  EXPECT_EQ(count("SELECT sort_order FROM dictionaries WHERE id = '" + c + "'"), 1);
  for (const char* table : {"dictionary_entries", "dictionary_entries_fts",
                            "dictionary_headword_suggestions", "dictionary_search_index_state"}) {
    EXPECT_EQ(
        count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE dictionary_id = '" + a + "'"),
        0)
        << table;
  }

  const std::pair<std::string, const char*> refused[] = {
      {a, "指定词典尚未导入"},
      {"", "词典 ID 不能为空"},
      {std::string(257, 'x'), "词典 ID 超过安全长度上限"}};
  for (const auto& [id, message] : refused) {
    auto removal = repository::remove_dictionary(store(), id);
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.error().message, message);
    auto enabling = repository::set_dictionary_enabled(store(), id, true);
    ASSERT_FALSE(enabling);
    EXPECT_EQ(enabling.error().message, message);
  }
  EXPECT_EQ(repository::remove_dictionary(store(), a).error().details.dump(),
            R"({"dictionaryId":")" + a + R"("})");
}

TEST_F(Catalogue, RemovesUnboundAndDisablesMissingSources) {
  const auto root = dir_.path() / "app";
  std::filesystem::create_directories(root / "sub");
  touch((root / "sub" / "kept.mdx").string());
  touch(dir_.file("outside.mdx"));
  std::filesystem::create_symlink(root / "sub" / "kept.mdx", root / "link.mdx");
  const auto rows = std::vector<std::pair<std::string, std::string>>{
      {"kept", (root / "sub" / "kept.mdx").string()},
      {"outside", dir_.file("outside.mdx")},
      {"gone", (root / "gone.mdx").string()},
      {"link", (root / "link.mdx").string()},
      {"folder", (root / "sub").string()},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    exec(
        "INSERT INTO dictionaries (id, path, file_name, format, sha256, entry_count, "
        "imported_at_ms, sort_order) VALUES ('" +
        rows[i].first + "', '" + rows[i].second + "', 'f', 'MDICT_MDX', 's', 0, 0, " +
        std::to_string(i * 2) + ")");
  }
  ASSERT_TRUE(repository::disable_missing_dictionaries(store()));
  auto enabled = db().prepare_uncached(
      "SELECT group_concat(id, ',') FROM (SELECT id FROM dictionaries WHERE is_enabled = 1 ORDER "
      "BY id)");
  ASSERT_TRUE(enabled.step().value());
  EXPECT_EQ(enabled.column_text(0), "kept,outside");

  store().app_dictionary_root = std::filesystem::canonical(root);
  auto removed = repository::remove_unbound_dictionaries(store());
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, 4u);
  EXPECT_THAT(ids(), ElementsAre("kept"));
  EXPECT_EQ(count("SELECT sort_order FROM dictionaries"), 0);
  EXPECT_EQ(repository::remove_unbound_dictionaries(store()).value(), 0u);
}

}  // namespace
}  // namespace korvale::dictionary::testing
