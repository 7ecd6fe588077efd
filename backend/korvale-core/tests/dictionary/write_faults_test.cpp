// Every write of the dictionary store, with its 1st, 2nd, 3rd ... statement step failing until it
// succeeds: each failure answers an error and leaves the database as it was.
#include "write_faults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using korvale::testing::expect_atomic_under_step_faults;

template <class T>
Status done(const Result<T>& result) {
  if (!result) return fail(result.error());
  return {};
}

class WriteFaults : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = import("a", {body("apple", "<p>a fruit</p>"), link("apples", "apple"), body("b", "bee")},
                "A");
    b_ = import("b", {body("apple", "<p>b fruit</p>"), body("cider", "<b>drink</b>")}, "B");
  }

  // A registration of a dictionary named `name` through a fresh importer.
  Result<DictionaryRegistration> register_named(const std::string& name,
                                                std::vector<TestEntry> entries) {
    ListImporter importer;
    importer.entries = std::move(entries);
    importer.inspection = inspection_for(name, dir_.file(name + ".mdx"), name);
    return repository::register_dictionary(store(), importer.inspection, importer,
                                           {importer.inspection.path, false}, now());
  }

  std::string a_, b_;
};

TEST_F(WriteFaults, EveryWriteIsAllOrNothing) {
  ASSERT_TRUE(repository::upsert_dictionary_group(store(), {"g1", "G", {a_, b_}, a_}));
  // Source files for the binding checks: a's file exists, b's does not.
  std::ofstream(dir_.file("a.mdx")) << "x";

  struct Case {
    const char* name;
    std::function<Status()> write;
    // A chunk whose work fails marks its dictionary's index FAILED with the reason, by design.
    std::string marks_index_failed;
  };
  const Case cases[] = {
      {"import a new dictionary",
       [&] {
         return done(register_named("c", {body("cat", "<i>animal</i>"), link("cats", "cat")}));
       }},
      {"import over a stored dictionary",
       [&] { return done(register_named("a", {body("apple", "<p>again</p>")})); }},
      {"reuse a moved dictionary",
       [&] {
         return done(repository::reuse_imported_dictionary(
             store(), inspection_for("b", dir_.file("moved.mdx"))));
       }},
      {"reorder",
       [&] {
         return done(repository::reorder_dictionaries(store(), {b_, a_}));
       }},
      {"disable", [&] { return done(repository::set_dictionary_enabled(store(), a_, false)); }},
      {"enable", [&] { return done(repository::set_dictionary_enabled(store(), a_, true)); }},
      {"save a group",
       [&] {
         return done(repository::upsert_dictionary_group(store(), {"g2", "H", {b_}, std::nullopt}));
       }},
      {"replace a group",
       [&] {
         return done(repository::upsert_dictionary_group(store(), {"g1", "G2", {b_, a_}, b_}));
       }},
      {"remove a group", [&] { return done(repository::remove_dictionary_group(store(), "g2")); }},
      {"index chunk",
       [&] { return done(repository::build_dictionary_search_index_chunk(store(), a_, 1, now())); },
       a_},
      {"index pause",
       [&] { return done(repository::pause_dictionary_search_index(store(), a_, now())); }},
      {"index reset",
       [&] { return done(repository::reset_dictionary_search_index(store(), a_, now())); }},
      {"index to the end",
       [&] {
         return done(repository::build_dictionary_search_index_chunk(store(), b_, 100, now()));
       },
       b_},
      {"rebind sources",
       [&] {
         const DictionarySourceCandidate moved{a_, digest::sha256_hex("a"), dir_.file("a.mdx")};
         return done(repository::rebind_sources(store(), dir_.path().string(), {&moved, 1}));
       }},
      {"disable missing sources",
       [&] { return done(repository::disable_missing_dictionaries(store())); }},
      {"remove a dictionary", [&] { return done(repository::remove_dictionary(store(), b_)); }},
      {"remove unbound dictionaries",
       [&] {
         store().app_dictionary_root = std::filesystem::canonical(dir_.path());
         return done(repository::remove_unbound_dictionaries(store()));
       }},
  };
  for (const auto& c : cases) {
    std::function<void()> undo_mark = [] {};
    if (!c.marks_index_failed.empty()) {
      const std::string row_sql =
          "SELECT status, COALESCE(error_message, ''), updated_at_ms FROM "
          "dictionary_search_index_state WHERE dictionary_id = '" +
          c.marks_index_failed + "'";
      auto row = db().prepare_uncached(row_sql);
      ASSERT_TRUE(row.step().value_or(false)) << c.name;
      const std::string status(row.column_text(0));
      const int64_t updated_at_ms = row.column_int64(2);
      ASSERT_TRUE(row.column_text(1).empty()) << c.name;
      undo_mark = [this, &c, row_sql, status, updated_at_ms] {
        // Faults before the chunk's own work (its begin, its reads) leave no mark.
        auto marked = db().prepare_uncached(row_sql);
        ASSERT_TRUE(marked.step().value_or(false)) << c.name;
        if (marked.column_text(0) != "FAILED") return;
        EXPECT_FALSE(marked.column_text(1).empty()) << c.name;
        auto undo = db().prepare_uncached(
            "UPDATE dictionary_search_index_state SET status = ?2, error_message = NULL, "
            "updated_at_ms = ?3 WHERE dictionary_id = ?1");
        undo.bind(1, c.marks_index_failed).bind(2, status).bind(3, updated_at_ms);
        EXPECT_TRUE(undo.execute()) << c.name;
      };
    }
    EXPECT_GT(expect_atomic_under_step_faults(db(), c.name, c.write, undo_mark), 0u) << c.name;
  }
}

}  // namespace
}  // namespace korvale::dictionary::testing
