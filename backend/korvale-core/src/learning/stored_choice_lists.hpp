// The stored choice-neighbour lists of owners (learning_item_choice_neighbors) as a connection has
// read or written them, so that an update after one collect compares the lists of a hundred owners
// without reading them again, and rewrites a changed list by updating the rows that stay in place
// instead of deleting and inserting every row.
//
// A list is held once read; the owner's rows in the table must not change behind it. The
// connection's choice-candidate cache (choice_candidate_cache.hpp) forgets every list when rows
// change that these lists did not write (an archive's release, the lazy marking, a deleted item's
// foreign keys), when a transaction rolls back, and when another connection commits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/choice_scoring.hpp"
#include "text/string_map.hpp"

namespace korvale::learning::repository {

// The four groups of a list, (source, relation) in selection order; ranks count within a group.
inline constexpr size_t kChoiceGroups = 4;
constexpr size_t choice_group_of(ChoiceNeighborSource source, ChoiceNeighborRelation relation) {
  return (source == ChoiceNeighborSource::WordList ? 0 : 2) +
         (relation == ChoiceNeighborRelation::Semantic ? 0 : 1);
}

struct StoredChoiceNeighbor {
  GeneratedChoiceNeighbor neighbor;
  uint32_t rank = 0;
};
// One owner's rows: WORD_LIST before FALLBACK, SEMANTIC before FORM, then by rank.
using StoredChoiceList = std::vector<StoredChoiceNeighbor>;

// The typed columns of a stored row, checked as every reader of the table checks them: source and
// relation through their parsers, rank within 0..4294967295, score within 32 bits. None when a
// column is out of range (a conversion error of the read).
struct StoredRowColumns {
  ChoiceNeighborSource source;
  ChoiceNeighborRelation relation;
  uint32_t rank;
  int32_t score;
};
std::optional<StoredRowColumns> checked_row_columns(std::string_view source,
                                                    std::string_view relation, int64_t rank,
                                                    int64_t score);

class StoredChoiceLists {
 public:
  struct ReadMessages {
    const char* prepare;
    const char* run;
    const char* read;
  };
  // Reads the lists of the owners not held yet (an owner without rows holds an empty list).
  Status load(db::Connection& connection, std::span<const std::string> owners,
              ReadMessages messages);
  // The owner's list when held.
  const StoredChoiceList* find(std::string_view owner) const;

  // Makes the owner's rows those of `list` (in selection order), every row carrying
  // `generated_at_ms`: rows whose (source, relation, rank) stays are updated in place (those with
  // the same content take only the new time), the others inserted or deleted. The owner's list
  // must be held. A failing statement gives "写入学习选项候选缓存失败" for an insert or update and
  // `delete_message` for a delete, and forgets every list.
  Status write(db::Connection& connection, std::string_view owner,
               std::span<const GeneratedChoiceNeighbor> list, int64_t generated_at_ms,
               const char* delete_message);

  void forget() {
    if (!lists_.empty()) lists_.clear();
  }
  // True while write() runs its statements: the rows it changes are its own.
  bool writing() const { return writing_; }

 private:
  text::StringMap<StoredChoiceList> lists_;
  bool writing_ = false;
};

}  // namespace korvale::learning::repository
