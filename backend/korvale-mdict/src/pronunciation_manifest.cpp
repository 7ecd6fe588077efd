// The pronunciation manifest: its errors, reading, and validation.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "mdict_text.hpp"
#include "pronunciation.hpp"
#include "pronunciation_text.hpp"

namespace korvale::mdict::pronunciation {

std::string_view to_text(PronunciationAccent accent) {
  return accent == PronunciationAccent::Us ? "us" : "uk";
}

std::string PronunciationError::description() const {
  switch (kind) {
    case PronunciationErrorKind::InvalidManifestJson:
      return "invalid pronunciation manifest JSON: " + detail;
    case PronunciationErrorKind::InvalidCompanionMdx:
      return "invalid companion MDX path: " + detail;
    case PronunciationErrorKind::InvalidManifestEntry:
      return "invalid pronunciation manifest entry " + std::to_string(entry.value_or(0)) +
             " field " + field + ": " + detail;
    case PronunciationErrorKind::InvalidManifestField:
      return "invalid pronunciation manifest field " + field + ": " + detail;
    case PronunciationErrorKind::DuplicateResourceKey:
      return "duplicate pronunciation resource key: " + detail;
    case PronunciationErrorKind::MissingResource:
      return "missing pronunciation MDD resource: " + detail;
    case PronunciationErrorKind::AttributionMismatch:
      return "pronunciation MDD attribution mismatch: " + detail;
    case PronunciationErrorKind::CompanionMddExists:
      return "companion MDD already exists: " + detail;
    case PronunciationErrorKind::ResourceLimit:
      return "pronunciation pack resource limit exceeded: " + detail;
    case PronunciationErrorKind::GeneratedMddValidation:
      return "generated MDD validation failed: " + detail;
    case PronunciationErrorKind::Io:
      return context + ": " + detail;
  }
  return detail;
}

namespace {

using Json = nlohmann::json;

constexpr int kMaxJsonDepth = 128;

std::unexpected<PronunciationError> json_error(std::string detail) {
  return std::unexpected(
      PronunciationError::make(PronunciationErrorKind::InvalidManifestJson, std::move(detail)));
}

// "missing field `entries[0].title`" and "`title` must be a string", built by appending (g++ 12
// warns wrongly about some concatenations of literals and strings).
std::unexpected<PronunciationError> json_error(std::string_view problem, std::string_view where) {
  std::string detail(problem);
  detail += " `";
  detail += where;
  detail += '`';
  return json_error(std::move(detail));
}

std::unexpected<PronunciationError> shape_error(std::string_view where, std::string_view problem) {
  std::string detail = "`";
  detail += where;
  detail += "` ";
  detail += problem;
  return json_error(std::move(detail));
}

// Reads one member of a JSON object; a missing member or one of the wrong type is a JSON error
// naming where it is.
class Fields {
 public:
  Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  PronunciationResult<const Json*> member(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) return json_error("missing field", path(name));
    return &*found;
  }

  PronunciationResult<std::string> text(const char* name) const {
    auto value = member(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return shape_error(path(name), "must be a string");
    return (*value)->get<std::string>();
  }

  PronunciationResult<uint64_t> unsigned_number(const char* name, uint64_t maximum) const {
    auto value = member(name);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_number_unsigned() || (*value)->get<uint64_t>() > maximum) {
      return shape_error(path(name),
                         "must be an unsigned integer up to " + std::to_string(maximum));
    }
    return (*value)->get<uint64_t>();
  }

  std::string path(const char* name) const { return where_.empty() ? name : where_ + "." + name; }

 private:
  const Json& object_;
  std::string where_;
};

PronunciationResult<ManifestEntry> entry_from_json(const Json& json, size_t index) {
  const std::string where = "entries[" + std::to_string(index) + "]";
  if (!json.is_object()) return shape_error(where, "must be an object");
  const Fields fields(json, where);
  ManifestEntry entry;
  for (auto [name, target] : {std::pair{"headword", &entry.headword},
                              {"audio_file", &entry.audio_file},
                              {"creator", &entry.creator},
                              {"source_url", &entry.source_url},
                              {"license", &entry.license},
                              {"license_url", &entry.license_url},
                              {"changes", &entry.changes}}) {
    auto value = fields.text(name);
    if (!value) return std::unexpected(value.error());
    *target = std::move(*value);
  }
  auto accent = fields.text("accent");
  if (!accent) return std::unexpected(accent.error());
  if (*accent == "uk") {
    entry.accent = PronunciationAccent::Uk;
  } else if (*accent == "us") {
    entry.accent = PronunciationAccent::Us;
  } else {
    return shape_error(fields.path("accent"), "must be \"uk\" or \"us\"");
  }

  auto source = fields.member("source");
  if (!source) return std::unexpected(source.error());
  if (!(*source)->is_object()) return shape_error(fields.path("source"), "must be an object");
  const Fields source_fields(**source, fields.path("source"));
  auto model = source_fields.text("model");
  auto sha256 = source_fields.text("sha256");
  auto bytes = source_fields.unsigned_number("bytes", UINT64_MAX);
  if (!model) return std::unexpected(model.error());
  if (!sha256) return std::unexpected(sha256.error());
  if (!bytes) return std::unexpected(bytes.error());
  entry.source = {std::move(*model), std::move(*sha256), *bytes};
  return entry;
}

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_web_link(std::string_view url) {
  const auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != scheme[i]) return false;
    }
    return true;
  };
  size_t host = 0;
  if (starts("https://")) {
    host = 8;
  } else if (starts("http://")) {
    host = 7;
  } else {
    return false;
  }
  if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
  for (const char c : url) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
  }
  return true;
}

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool ends_with_mp3(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (auto& c : tail) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return tail == ".mp3";
}

std::string system_text(int error_number) {
  return std::strerror(error_number);
}

}  // namespace

std::optional<std::string> text_problem(std::string_view value, size_t maximum, bool required) {
  const auto trimmed = trim_unicode_white_space(value);
  if (required && trimmed.empty()) return "value is required";
  if (trimmed.size() > maximum) return "value is too long";
  if (has_control_character(trimmed)) return "control characters are forbidden";
  return std::nullopt;
}

PronunciationResult<PronunciationManifest> parse_manifest(std::string_view json_text) {
  Json json;
  try {
    // Deep nesting is refused while parsing, before it can cost anything.
    json = Json::parse(json_text, [](int depth, Json::parse_event_t, Json&) {
      if (depth >= kMaxJsonDepth) throw std::length_error("nesting too deep");
      return true;
    });
  } catch (const Json::exception& error) {
    return json_error(error.what());
  } catch (const std::length_error& error) {
    return json_error(error.what());
  }
  if (!json.is_object()) return json_error("the manifest must be an object");
  const Fields fields(json, "");
  PronunciationManifest manifest;
  auto version = fields.unsigned_number("schema_version", UINT32_MAX);
  auto title = fields.text("title");
  auto entries = fields.member("entries");
  if (!version) return std::unexpected(version.error());
  if (!title) return std::unexpected(title.error());
  if (!entries) return std::unexpected(entries.error());
  if (!(*entries)->is_array()) return json_error("`entries` must be an array");
  manifest.schema_version = static_cast<uint32_t>(*version);
  manifest.title = std::move(*title);
  manifest.entries.reserve((*entries)->size());
  for (size_t i = 0; i < (*entries)->size(); ++i) {
    auto entry = entry_from_json((**entries)[i], i);
    if (!entry) return std::unexpected(entry.error());
    manifest.entries.push_back(std::move(*entry));
  }
  return manifest;
}

PronunciationResult<PronunciationManifest> read_manifest_file(const std::filesystem::path& path) {
  const std::string context = "pronunciation manifest " + path.string();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return std::unexpected(PronunciationError::io(context, system_text(errno)));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(PronunciationError::io(context, "not a regular file"));
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxManifestBytes) {
    return std::unexpected(PronunciationError::make(PronunciationErrorKind::ResourceLimit,
                                                    "pronunciation manifest size"));
  }
  auto file = FileHandle::open_regular(path);
  if (!file) return std::unexpected(PronunciationError::io(context, file.error().detail));
  // The file opened must be the one measured, and is read at the size it has now.
  auto identity = file->identity();
  if (!identity || identity->inode != static_cast<uint64_t>(info.st_ino) ||
      identity->device != static_cast<uint64_t>(info.st_dev)) {
    return std::unexpected(PronunciationError::io(context, "file changed while opening"));
  }
  if (identity->size > kMaxManifestBytes) {
    return std::unexpected(PronunciationError::make(PronunciationErrorKind::ResourceLimit,
                                                    "pronunciation manifest size"));
  }
  std::string text;
  if (auto read = read_file_section(*file, 0, static_cast<size_t>(identity->size), text); !read) {
    return std::unexpected(PronunciationError::io(context, read.error().detail));
  }
  return parse_manifest(text);
}

PronunciationResult<void> validate_manifest(const PronunciationManifest& manifest) {
  if (manifest.schema_version != 1) {
    return std::unexpected(PronunciationError::field_error(
        "schema_version", "unsupported schema version " + std::to_string(manifest.schema_version)));
  }
  if (manifest.entries.empty() || manifest.entries.size() > kMaxManifestEntries) {
    return std::unexpected(
        PronunciationError::field_error("entries", "must hold 1 to 64000 entries"));
  }
  if (auto problem = text_problem(manifest.title, 256, true)) {
    return std::unexpected(PronunciationError::field_error("title", *problem));
  }
  return {};
}

PronunciationResult<void> validate_entry(uint64_t index, const ManifestEntry& entry) {
  struct TextRule {
    const char* field;
    const std::string* value;
    size_t maximum;
    bool required;
  };
  const TextRule rules[] = {
      {"headword", &entry.headword, 512, true}, {"audio_file", &entry.audio_file, 1024, true},
      {"creator", &entry.creator, 512, true},   {"source_url", &entry.source_url, 2048, true},
      {"license", &entry.license, 256, true},   {"license_url", &entry.license_url, 2048, true},
      {"changes", &entry.changes, 2048, false}, {"source.model", &entry.source.model, 256, true},
  };
  for (const auto& rule : rules) {
    if (auto problem = text_problem(*rule.value, rule.maximum, rule.required)) {
      return std::unexpected(PronunciationError::entry_error(index, rule.field, *problem));
    }
  }
  if (!ends_with_mp3(entry.audio_file)) {
    return std::unexpected(
        PronunciationError::entry_error(index, "audio_file", "must name an .mp3 file"));
  }
  for (auto [field, url] :
       {std::pair{"source_url", &entry.source_url}, {"license_url", &entry.license_url}}) {
    if (!is_web_link(*url)) {
      return std::unexpected(
          PronunciationError::entry_error(index, field, "must be an http or https URL"));
    }
  }
  if (!is_lower_hex_digest(entry.source.sha256)) {
    return std::unexpected(PronunciationError::entry_error(
        index, "source.sha256", "must be 64 lowercase hexadecimal digits"));
  }
  if (entry.source.bytes == 0) {
    return std::unexpected(
        PronunciationError::entry_error(index, "source.bytes", "must be positive"));
  }
  return {};
}

PronunciationResult<void> validate_relative_path(uint64_t index, std::string_view audio_file) {
  const auto refuse = [&](const char* reason) {
    return std::unexpected(PronunciationError::entry_error(index, "audio_file", reason));
  };
  if (audio_file.empty()) return refuse("value is required");
  const bool drive = audio_file.size() >= 2 && audio_file[1] == ':';
  if (audio_file.front() == '/' || audio_file.front() == '\\' || drive) {
    return refuse("must be a relative path");
  }
  size_t start = 0;
  while (start <= audio_file.size()) {
    const size_t end = std::min(audio_file.find_first_of("/\\", start), audio_file.size());
    if (audio_file.substr(start, end - start) == "..")
      return refuse("must not contain traversal segments");
    start = end + 1;
  }
  return {};
}

PronunciationResult<void> check_companion_mdx(const std::filesystem::path& path) {
  const auto refuse = [](std::string detail) {
    return std::unexpected(
        PronunciationError::make(PronunciationErrorKind::InvalidCompanionMdx, std::move(detail)));
  };
  std::string extension = path.extension().string();
  for (auto& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (extension != ".mdx") return refuse("extension must be .mdx: " + path.string());
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return refuse(path.string() + ": " + system_text(errno));
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file: " + path.string());
  return {};
}

}  // namespace korvale::mdict::pronunciation
