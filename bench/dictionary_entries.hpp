// Entries of the benchmarks' generated dictionaries: five-letter headwords "aaaaa", "aaaab", ...
// in order, each with a body of about 300 bytes of dictionary-like HTML drawn from a small
// vocabulary, so that blocks compress about as well as real dictionaries do.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mdict_writer.hpp"

namespace korvale::bench {

// The headword of entry `i`.
inline std::string generated_headword(size_t i) {
  std::string key;
  for (int letters = 0; letters < 5; ++letters) {
    key.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  }
  std::reverse(key.begin(), key.end());
  return key;
}

inline std::vector<mdict::testing::MdictEntry> generate_entries(size_t count, uint32_t seed) {
  static const std::vector<std::string> kWords = {
      "the",    "of",     "a",       "to",      "be",     "used",     "when",    "something",
      "person", "place",  "which",   "quickly", "water",  "light",    "small",   "large",
      "river",  "make",   "time",    "over",    "under",  "describe", "feeling", "state",
      "action", "object", "quality", "manner",  "degree", "form"};
  std::mt19937 random(seed);
  std::vector<mdict::testing::MdictEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string key = generated_headword(i);
    std::string body = "<div class=\"entry\"><b>" + key + "</b> <i>n.</i> <span class=\"def\">";
    while (body.size() < 280) {
      body += kWords[random() % kWords.size()];
      body.push_back(' ');
    }
    body += "</span></div>";
    entries.push_back({key, std::move(body)});
  }
  return entries;
}

}  // namespace korvale::bench
