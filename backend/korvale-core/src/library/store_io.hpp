// The file operations that change the managed store, one step each: creating a name without ever
// replacing a file (hard link, or rename with RENAME_NOREPLACE), removing a name, and making the
// names of a folder durable. Every step first reports itself to an optional observer, the seam
// through which tests stop a process between any two steps or slow a step down.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvale::library::managed::store_io {

// Called before every step with the step's name ("link", "rename", "remove", "sync-folder",
// "create", "write", "sync-file", "hash-chunk"). One process-wide observer; none by default.
using StepObserver = void (*)(std::string_view step);
void set_step_observer(StepObserver observer);
void step(std::string_view name);

// Gives `existing` the further name `name`; std::errc::file_exists when `name` exists now.
std::error_code link_new(const std::filesystem::path& existing, const std::filesystem::path& name);
// Moves `from` to `to` only if `to` does not exist (std::errc::file_exists otherwise).
std::error_code rename_new(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a name (not a folder); a missing name is no error.
std::error_code remove_name(const std::filesystem::path& path);
// Makes the names in `folder` durable.
std::error_code sync_folder(const std::filesystem::path& folder);

// Whether something exists at `path` (following links); a look that fails for another reason than
// absence counts as present, so callers never act on a guess that a name is free.
bool present(const std::filesystem::path& path);

}  // namespace korvale::library::managed::store_io
