// The choice-neighbour state a learning connection keeps in memory: its eligible items as
// candidates in an inverted index (choice_scoring.hpp), so that the neighbours of one item are
// found without comparing it with every item, and the stored lists it has read or written
// (stored_choice_lists.hpp).
//
// Temporary triggers note every insert, delete and change of state, surface, meaning or update
// time made on the connection; the commit and rollback hooks keep or undo the notes of a
// transaction, so the candidates always equal what the connection sees. The update hook reports
// rows of learning_item_choice_neighbors that the stored lists did not write themselves, and the
// lists are then forgotten. A commit by another connection changes PRAGMA data_version: the
// candidates are read again and the lists forgotten. (A rollback to a savepoint, or a statement
// that fails after the triggers ran, is undone by SQLite without a hook: no writer of learning
// items or choice neighbours rolls back to a savepoint, and every writer ends its transaction with
// a rollback when a statement fails.) These hooks belong to the cache: nothing else on a learning
// connection may set them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/choice_scoring.hpp"
#include "learning/stored_choice_lists.hpp"
#include "text/string_map.hpp"

namespace korvale::learning::repository {

class ChoiceCandidateCache;

// The connection's cache, created on first use and brought up to date with other connections.
Result<ChoiceCandidateCache*> fresh_choice_cache(db::Connection& connection);
// Drops the stored lists held for the connection, if it has a cache at all.
void forget_stored_choice_lists(db::Connection& connection);

class ChoiceCandidateCache {
 public:
  // The item as a candidate, when it is eligible.
  const ChoiceCandidate* find(std::string_view item_id) const;
  const ChoiceCandidateIndex& index() const { return index_; }
  StoredChoiceLists& stored() { return stored_; }

  // Called by the triggers and hooks (choice_candidate_cache.cpp).
  void note(std::string_view id, std::string_view state, std::string_view surface,
            std::optional<std::string_view> meaning, int64_t updated_at_ms);
  void committed();
  void rolled_back();
  // Reads every item again when another connection has committed since the last read, and sheds
  // slots of superseded candidates when they outnumber the live ones (outside transactions).
  Status refresh(db::Connection& connection);

 private:
  // How to undo one note: the item's slot before and after, or its update time before.
  struct Undo {
    std::string id;
    std::optional<uint32_t> before;
    std::optional<uint32_t> after;
    std::optional<int64_t> updated_at_ms;  // set for a change of the update time alone
  };
  void set_current(const std::string& id, std::optional<uint32_t> slot);
  void reset();
  void compact();

  ChoiceCandidateIndex index_;
  text::StringMap<uint32_t> current_;
  std::vector<Undo> undo_;
  std::optional<int64_t> data_version_;
  // The items were read inside a transaction: a rollback takes back rows the notes never saw.
  bool filled_in_transaction_ = false;
  StoredChoiceLists stored_;
};

}  // namespace korvale::learning::repository
