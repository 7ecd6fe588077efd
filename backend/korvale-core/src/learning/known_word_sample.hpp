// A reproducible random handful of words the user already knows (KNOWN words and phrases of the
// active wordbook), for composing reading material around them.
//
// Instead of sorting the table randomly, the sampler reads 32 short windows of rows at random
// rowids through a partial index, then tops up from the lowest rowid when they found too few;
// its cost does not grow with the table. One xorshift generator, started from the seed, draws the
// windows and both shuffles, so one seed on one database always gives the same words. Words the
// caller names as already used are returned only after all others, when the count is not met.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::known_word_sample {

inline constexpr uint32_t kMaxCount = 40;
inline constexpr size_t kMaxExcluded = 200;

// The sampled surfaces, unchanged as stored, at most `count`. Fails with INVALID_ARGUMENT on
// "sample" for a count outside 1..40 or more than 200 excluded texts.
Result<std::vector<std::string>> sample_known_words(db::Connection& connection,
                                                    std::string_view wordbook_id, uint32_t count,
                                                    uint64_t seed,
                                                    std::span<const std::string> excluded);

enum class Direction { Ascending, Descending };
// The lowest or highest rowid of the known words and phrases of the wordbook; none without any.
Result<std::optional<int64_t>> read_rowid_range(db::Connection& connection,
                                                std::string_view wordbook_id, Direction direction);

// The comparison key of a surface: trimmed of white space, then lower-cased.
std::string normalized_key(std::string_view text);
// 1 to 80 bytes of ASCII letters, spaces, apostrophes and hyphens.
bool is_acceptable_key(std::string_view key);

struct SampleLists {
  std::unordered_set<std::string> seen_keys;
  std::vector<std::string> primary;
  std::vector<std::string> fallback;  // surfaces of excluded words
};

// Files one surface: dropped when its key is unacceptable or already seen, otherwise appended to
// the fallback list when excluded and to the primary list when not.
void accept_word(SampleLists& lists, const std::unordered_set<std::string>& excluded_keys,
                 std::string_view surface);

// xorshift64 (13, 7, 17); a zero seed starts from 1.
class Xorshift {
 public:
  explicit Xorshift(uint64_t seed) : state_(seed == 0 ? 1 : seed) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

}  // namespace korvale::learning::known_word_sample
