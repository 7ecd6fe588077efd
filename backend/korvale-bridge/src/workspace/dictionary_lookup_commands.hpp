// The dictionary reading commands: look-up over every enabled dictionary or within a group,
// headword suggestions, full-text search, query resolution, one resource of a dictionary, and the
// resource diagnostics of every dictionary.
//
// The look-ups, suggestions, searches and the resolution run on the foreground lane. Resource
// reads travel on the resources lane and diagnostics on the diagnostics lane, each served by a
// thread with its own dictionary service (its own connection and reader caches), so that reading
// MDD files never waits behind look-ups nor they behind it; without those lanes (in-memory mode)
// both run on the foreground lane. Requests and replies are the dictionary store's own records;
// page cursors pass through untouched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictionary/records.hpp"
#include "workspace/command.hpp"

namespace korvale::workspace::commands {

namespace dict = korvale::dictionary;

struct Lookup {
  static constexpr CommandKind kind = CommandKind::Lookup;
  using Request = dict::DictionaryLookupRequest;
  using Response = dict::DictionaryLookupResult;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct LookupDictionaryGroup {
  static constexpr CommandKind kind = CommandKind::LookupDictionaryGroup;
  using Request = dict::DictionaryGroupLookupRequest;
  using Response = dict::DictionaryLookupResult;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SuggestDictionaryHeadwords {
  static constexpr CommandKind kind = CommandKind::SuggestDictionaryHeadwords;
  using Request = dict::DictionaryHeadwordSuggestionRequest;
  using Response = dict::DictionaryHeadwordSuggestionPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SuggestDictionaryGroupHeadwords {
  static constexpr CommandKind kind = CommandKind::SuggestDictionaryGroupHeadwords;
  using Request = dict::DictionaryGroupHeadwordSuggestionRequest;
  using Response = dict::DictionaryHeadwordSuggestionPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SearchDictionaryFullText {
  static constexpr CommandKind kind = CommandKind::SearchDictionaryFullText;
  using Request = dict::DictionaryFullTextSearchRequest;
  using Response = dict::DictionaryFullTextSearchPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SearchDictionaryGroupFullText {
  static constexpr CommandKind kind = CommandKind::SearchDictionaryGroupFullText;
  using Request = dict::DictionaryGroupFullTextSearchRequest;
  using Response = dict::DictionaryFullTextSearchPage;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ResolveDictionaryQuery {
  static constexpr CommandKind kind = CommandKind::ResolveDictionaryQuery;
  using Request = std::string;  // the query as typed
  using Response = dict::DictionaryQueryResolution;
  static Result<Response> run(WorkerStores& stores, Request& query);
};

struct LookupDictionaryResource {
  static constexpr CommandKind kind = CommandKind::LookupDictionaryResource;
  struct Request {
    std::string dictionaryId;
    std::string resourceKey;
  };
  // Absent when the dictionary's files hold no resource under the key.
  using Response = std::optional<dict::DictionaryResource>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListDictionaryResourceDiagnostics {
  static constexpr CommandKind kind = CommandKind::ListDictionaryResourceDiagnostics;
  using Request = NoRequest;
  using Response = std::vector<dict::DictionaryResourceDiagnostic>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

}  // namespace korvale::workspace::commands
