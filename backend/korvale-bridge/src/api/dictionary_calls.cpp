#include "api/dictionary_calls.hpp"

#include <tuple>
#include <utility>

#include "api/dictionary_checks.hpp"
#include "bridge_generated/dictionary_records.hpp"
#include "bridge_generated/workspace_handles.hpp"
#include "dictionary/store/directory_scan.hpp"

namespace korvale::bridge::api {
namespace {

using Workspace = workspace::WorkspaceHandle;
namespace checks = bridge::dictionary;

// Runs the check on the decoded arguments; only when it accepts them are they moved into the
// method. The outcome has the method's type either way.
template <auto Method, auto Check, class Arguments>
auto checked_outcome(Workspace& workspace, Arguments& arguments) {
  const auto call_method = [&] {
    return std::apply([&](auto&... values) { return (workspace.*Method)(std::move(values)...); },
                      arguments);
  };
  using Outcome = decltype(call_method());
  if (auto refused = std::apply(Check, std::as_const(arguments))) {
    return Outcome(std::unexpect, std::move(*refused));
  }
  return call_method();
}

// A checked workspace function: the arguments of the method, in its parameter order, are decoded
// after the handle reference; the job checks them under the handle's shared lock and answers the
// refusal, or the method's outcome.
template <auto Method, auto Check>
CallTask checked_workspace_call(CallContext& call) {
  using Traits = detail::MethodTraits<decltype(Method)>;
  auto handle = call.read_handle<Workspace>();
  auto arguments = detail::DecodeArguments<typename Traits::Arguments>::from(call);
  return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
    return outcome_reply(handle.with_shared_lock([&](Workspace& workspace) {
      return checked_outcome<Method, Check>(workspace, arguments);
    }));
  };
}

// The checks of the two functions whose arguments carry more than their check reads.
checks::Refusal check_import_path(const korvale::dictionary::DictionaryImportRequest& request) {
  return checks::validate_dictionary_file_path(request.path);
}
checks::Refusal check_enabled_id(const std::string& dictionary_id, bool) {
  return checks::validate_dictionary_id_length(dictionary_id);
}

}  // namespace

CallTask prepare_build_dictionary_search_index_chunk(CallContext& call) {
  return checked_workspace_call<&Workspace::build_dictionary_search_index_chunk,
                                &checks::validate_build_dictionary_search_index_chunk>(call);
}

CallTask prepare_import_dictionary(CallContext& call) {
  auto handle = call.read_handle<Workspace>();
  auto arguments = call.read<std::tuple<korvale::dictionary::DictionaryImportRequest>>();
  return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
    auto outcome = handle.with_shared_lock([&](Workspace& workspace) {
      return checked_outcome<&Workspace::import_dictionary, &check_import_path>(workspace,
                                                                                arguments);
    });
    // The call interface reports the warnings of an import only; a dictionary that was already
    // catalogued is answered without them.
    if (outcome && outcome->unchanged) outcome->warnings.clear();
    return outcome_reply(outcome);
  };
}

CallTask prepare_inspect_dictionary(CallContext& call) {
  return checked_workspace_call<&Workspace::inspect_dictionary,
                                &checks::validate_dictionary_file_path>(call);
}

CallTask prepare_lookup_dictionary(CallContext& call) {
  return checked_workspace_call<&Workspace::lookup_dictionary, &checks::validate_lookup_dictionary>(
      call);
}

CallTask prepare_lookup_dictionary_group(CallContext& call) {
  return checked_workspace_call<&Workspace::lookup_dictionary_group,
                                &checks::validate_lookup_dictionary_group>(call);
}

CallTask prepare_lookup_dictionary_resource(CallContext& call) {
  return checked_workspace_call<&Workspace::lookup_dictionary_resource,
                                &checks::validate_lookup_dictionary_resource>(call);
}

CallTask prepare_pause_dictionary_search_index(CallContext& call) {
  return checked_workspace_call<&Workspace::pause_dictionary_search_index,
                                &checks::validate_pause_dictionary_search_index>(call);
}

CallTask prepare_reset_dictionary_search_index(CallContext& call) {
  return checked_workspace_call<&Workspace::reset_dictionary_search_index,
                                &checks::validate_reset_dictionary_search_index>(call);
}

CallTask prepare_rebind_dictionary_sources(CallContext& call) {
  return checked_workspace_call<&Workspace::rebind_dictionary_sources,
                                &checks::validate_rebind_dictionary_sources>(call);
}

CallTask prepare_remove_dictionary(CallContext& call) {
  return checked_workspace_call<&Workspace::remove_dictionary,
                                &checks::validate_dictionary_id_length>(call);
}

CallTask prepare_set_dictionary_enabled(CallContext& call) {
  return checked_workspace_call<&Workspace::set_dictionary_enabled, &check_enabled_id>(call);
}

CallTask prepare_remove_dictionary_group(CallContext& call) {
  return checked_workspace_call<&Workspace::remove_dictionary_group,
                                &checks::validate_remove_dictionary_group>(call);
}

CallTask prepare_reorder_dictionaries(CallContext& call) {
  return checked_workspace_call<&Workspace::reorder_dictionaries,
                                &checks::validate_reorder_dictionaries>(call);
}

CallTask prepare_resolve_dictionary_query(CallContext& call) {
  return checked_workspace_call<&Workspace::resolve_dictionary_query,
                                &checks::validate_resolve_dictionary_query>(call);
}

CallTask prepare_scan_dictionary_directory(CallContext& call) {
  auto root_path = call.read<std::string>();
  return [root_path = std::move(root_path)]() {
    if (auto refused = checks::validate_scan_dictionary_directory(root_path)) {
      return error_reply(*refused);
    }
    auto report = korvale::dictionary::discovery::scan_dictionary_directory(root_path);
    if (!report) return error_reply(ApiError::from_core_error(std::move(report.error())));
    return success_reply(*report);
  };
}

CallTask prepare_search_dictionary_full_text(CallContext& call) {
  return checked_workspace_call<&Workspace::search_dictionary_full_text,
                                &checks::validate_search_dictionary_full_text>(call);
}

CallTask prepare_search_dictionary_group_full_text(CallContext& call) {
  return checked_workspace_call<&Workspace::search_dictionary_group_full_text,
                                &checks::validate_search_dictionary_group_full_text>(call);
}

CallTask prepare_suggest_dictionary_group_headwords(CallContext& call) {
  return checked_workspace_call<&Workspace::suggest_dictionary_group_headwords,
                                &checks::validate_suggest_dictionary_group_headwords>(call);
}

CallTask prepare_suggest_dictionary_headwords(CallContext& call) {
  return checked_workspace_call<&Workspace::suggest_dictionary_headwords,
                                &checks::validate_suggest_dictionary_headwords>(call);
}

CallTask prepare_upsert_dictionary_group(CallContext& call) {
  return checked_workspace_call<&Workspace::upsert_dictionary_group,
                                &checks::validate_upsert_dictionary_group>(call);
}

}  // namespace korvale::bridge::api
