// The dictionary functions of the call interface whose jobs do more than pass their arguments to
// one workspace method: the twenty checked functions (their argument check runs first in the
// job, under the handle's shared lock, and a refusal answers INVALID_ARGUMENT without reaching the
// workspace), and scan_dictionary_directory (92), which needs no workspace at all and scans the
// folder on the pool thread.
//
// The four list functions without arguments (42, 43, 44, 45) call their method directly and are
// entered in the function table like the learning functions.
#pragma once

#include "bridge_generated/call.hpp"

namespace korvale::bridge::api {

// build_dictionary_search_index_chunk (4): dictionary id text, batch size uint32.
CallTask prepare_build_dictionary_search_index_chunk(CallContext& call);
// import_dictionary (29): DictionaryImportRequestDto. A reused or unchanged dictionary answers
// with no warnings.
CallTask prepare_import_dictionary(CallContext& call);
// inspect_dictionary (36): the MDX file's path.
CallTask prepare_inspect_dictionary(CallContext& call);
// lookup_dictionary (65), lookup_dictionary_group (66), lookup_dictionary_resource (67).
CallTask prepare_lookup_dictionary(CallContext& call);
CallTask prepare_lookup_dictionary_group(CallContext& call);
CallTask prepare_lookup_dictionary_resource(CallContext& call);
// pause_dictionary_search_index (72), reset_dictionary_search_index (80): the dictionary id.
CallTask prepare_pause_dictionary_search_index(CallContext& call);
CallTask prepare_reset_dictionary_search_index(CallContext& call);
// rebind_dictionary_sources (75): root path text, list of DictionarySourceCandidateDto.
CallTask prepare_rebind_dictionary_sources(CallContext& call);
// remove_dictionary (76), set_dictionary_enabled (96: then the flag), remove_dictionary_group (77).
CallTask prepare_remove_dictionary(CallContext& call);
CallTask prepare_set_dictionary_enabled(CallContext& call);
CallTask prepare_remove_dictionary_group(CallContext& call);
// reorder_dictionaries (79): the ids in their new order.
CallTask prepare_reorder_dictionaries(CallContext& call);
// resolve_dictionary_query (81): the query text.
CallTask prepare_resolve_dictionary_query(CallContext& call);
// scan_dictionary_directory (92): the folder's path; no workspace handle.
CallTask prepare_scan_dictionary_directory(CallContext& call);
// search_dictionary_full_text (94), search_dictionary_group_full_text (95).
CallTask prepare_search_dictionary_full_text(CallContext& call);
CallTask prepare_search_dictionary_group_full_text(CallContext& call);
// suggest_dictionary_group_headwords (100), suggest_dictionary_headwords (101).
CallTask prepare_suggest_dictionary_group_headwords(CallContext& call);
CallTask prepare_suggest_dictionary_headwords(CallContext& call);
// upsert_dictionary_group (109): DictionaryGroupUpsertRequestDto.
CallTask prepare_upsert_dictionary_group(CallContext& call);

}  // namespace korvale::bridge::api
