// The dictionary functions of the call interface whose jobs do more than check their arguments and
// call one workspace method (the checked ones are entered in the function table with
// checked_workspace_call and the checks of dictionary_checks.hpp):
// - import_dictionary (29): DictionaryImportRequestDto; the path is checked first, and a dictionary
//   that was already catalogued (unchanged or reused) is answered without warnings.
// - scan_dictionary_directory (92): the folder's path; needs no workspace and scans the folder on
//   the pool thread, also while no workspace is open.
#pragma once

#include "bridge_generated/call.hpp"

namespace korvale::bridge::api {

CallTask prepare_import_dictionary(CallContext& call);
CallTask prepare_scan_dictionary_directory(CallContext& call);

}  // namespace korvale::bridge::api
