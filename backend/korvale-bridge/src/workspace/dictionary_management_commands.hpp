// The dictionary management commands: inspecting and importing an MDX file, re-pointing the
// catalogue at a source folder, the catalogue itself (list, order, enable, remove), the groups,
// and the full-text index of each dictionary (states, chunks, pause, reset).
//
// Every command runs on the foreground lane against the workspace thread's dictionary service,
// except BuildDictionarySearchIndexChunk, which travels on the index lane and is served there by
// the `korvale-index` thread's own service (on the foreground lane when the workspace has no
// index lane). Requests and replies are the dictionary store's own records, carried unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/records.hpp"
#include "workspace/command.hpp"

namespace korvale::workspace::commands {

namespace dict = korvale::dictionary;

struct Inspect {
  static constexpr CommandKind kind = CommandKind::Inspect;
  using Request = std::string;  // the MDX file's path
  using Response = dict::DictionaryInspection;
  static Result<Response> run(WorkerStores& stores, Request& path);
};

struct Import {
  static constexpr CommandKind kind = CommandKind::Import;
  using Request = dict::DictionaryImportRequest;
  using Response = dict::DictionaryImportReport;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct RebindDictionarySources {
  static constexpr CommandKind kind = CommandKind::RebindDictionarySources;
  using Request = dict::DictionarySourceManifest;
  using Response = dict::DictionarySourceRebindReport;
  static Result<Response> run(WorkerStores& stores, Request& manifest);
};

struct ListDictionaries {
  static constexpr CommandKind kind = CommandKind::ListDictionaries;
  using Request = NoRequest;
  using Response = std::vector<dict::DictionaryDescription>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ReorderDictionaries {
  static constexpr CommandKind kind = CommandKind::ReorderDictionaries;
  using Request = std::vector<std::string>;  // the wanted order
  using Response = std::vector<dict::DictionaryDescription>;
  static Result<Response> run(WorkerStores& stores, Request& ordered_ids);
};

struct SetDictionaryEnabled {
  static constexpr CommandKind kind = CommandKind::SetDictionaryEnabled;
  struct Request {
    std::string dictionaryId;
    bool enabled = true;
  };
  using Response = dict::DictionaryDescription;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct RemoveDictionary {
  static constexpr CommandKind kind = CommandKind::RemoveDictionary;
  using Request = std::string;  // the dictionary id
  using Response = dict::DictionaryDescription;
  static Result<Response> run(WorkerStores& stores, Request& dictionary_id);
};

struct ListDictionaryGroups {
  static constexpr CommandKind kind = CommandKind::ListDictionaryGroups;
  using Request = NoRequest;
  using Response = std::vector<dict::DictionaryGroup>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct UpsertDictionaryGroup {
  static constexpr CommandKind kind = CommandKind::UpsertDictionaryGroup;
  using Request = dict::DictionaryGroupUpsertRequest;
  using Response = dict::DictionaryGroup;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct RemoveDictionaryGroup {
  static constexpr CommandKind kind = CommandKind::RemoveDictionaryGroup;
  using Request = std::string;  // the group id
  using Response = dict::DictionaryGroup;
  static Result<Response> run(WorkerStores& stores, Request& group_id);
};

struct ListDictionarySearchIndexStates {
  static constexpr CommandKind kind = CommandKind::ListDictionarySearchIndexStates;
  using Request = NoRequest;
  using Response = std::vector<dict::DictionarySearchIndexState>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct BuildDictionarySearchIndexChunk {
  static constexpr CommandKind kind = CommandKind::BuildDictionarySearchIndexChunk;
  struct Request {
    std::string dictionaryId;
    uint32_t batchSize = 0;
  };
  using Response = dict::DictionarySearchIndexState;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct PauseDictionarySearchIndex {
  static constexpr CommandKind kind = CommandKind::PauseDictionarySearchIndex;
  using Request = std::string;  // the dictionary id
  using Response = dict::DictionarySearchIndexState;
  static Result<Response> run(WorkerStores& stores, Request& dictionary_id);
};

struct ResetDictionarySearchIndex {
  static constexpr CommandKind kind = CommandKind::ResetDictionarySearchIndex;
  using Request = std::string;  // the dictionary id
  using Response = dict::DictionarySearchIndexState;
  static Result<Response> run(WorkerStores& stores, Request& dictionary_id);
};

}  // namespace korvale::workspace::commands
