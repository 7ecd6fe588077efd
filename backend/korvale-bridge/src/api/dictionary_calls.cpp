#include "api/dictionary_calls.hpp"

#include <tuple>
#include <utility>

#include "api/checked_call.hpp"
#include "api/dictionary_checks.hpp"
#include "bridge_generated/dictionary_records.hpp"
#include "bridge_generated/workspace_handles.hpp"
#include "dictionary/store/directory_scan.hpp"

namespace korvale::bridge::api {

CallTask prepare_import_dictionary(CallContext& call) {
  using Workspace = workspace::WorkspaceHandle;
  auto handle = call.read_handle<Workspace>();
  auto arguments = call.read<std::tuple<korvale::dictionary::DictionaryImportRequest>>();
  return [handle = std::move(handle), arguments = std::move(arguments)]() mutable {
    auto outcome = handle.with_shared_lock([&](Workspace& workspace) {
      return checked_outcome<&Workspace::import_dictionary,
                             &dictionary::validate_import_dictionary>(workspace, arguments);
    });
    // The call interface reports the warnings of an import only; a dictionary that was already
    // catalogued is answered without them.
    if (outcome && outcome->unchanged) outcome->warnings.clear();
    return outcome_reply(outcome);
  };
}

CallTask prepare_scan_dictionary_directory(CallContext& call) {
  auto root_path = call.read<std::string>();
  return [root_path = std::move(root_path)]() {
    if (auto refused = dictionary::validate_scan_dictionary_directory(root_path)) {
      return error_reply(*refused);
    }
    auto report = korvale::dictionary::discovery::scan_dictionary_directory(root_path);
    if (!report) return error_reply(ApiError::from_core_error(std::move(report.error())));
    return success_reply(*report);
  };
}

}  // namespace korvale::bridge::api
