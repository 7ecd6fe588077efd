#include "translation/translation_tokenizer.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "fs/file.hpp"
#include "translation/subword_tokenizer.hpp"

namespace korvale::translation {
namespace {

constexpr const char* kTooLong = "句子过长，请分段翻译";
constexpr const char* kSlotUnavailable = "翻译分词器暂不可用";
constexpr const char* kFileInvalid = "翻译分词文件无效，请重新下载";
constexpr const char* kFileUnreadable = "请先下载英译中翻译包";
constexpr const char* kFileCorrupt = "翻译分词文件损坏";
constexpr const char* kBuildFailed = "翻译分词器加载失败";
constexpr const char* kTokenizeFailed = "翻译分词失败";
constexpr const char* kNoTargetToken = "翻译包不支持简体中文";
constexpr const char* kIdTooLarge = "翻译词表超限";
constexpr const char* kTooManyIds = "翻译输出超限";
constexpr const char* kNegativeId = "翻译输出无效";

struct Slot {
  std::mutex lock;
  std::string path;
  fs::FileIdentity identity;
  std::optional<SubwordTokenizer> tokenizer;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

std::atomic<uint64_t> loads = 0;

struct TokenizerFile {
  std::string bytes;
  fs::FileIdentity identity;
};

bool permission_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// A regular file only (no link followed, no FIFO or device opened for reading), read to at most
// one byte past the limit so a file that grew after its size was read is still refused.
TranslationResult<TokenizerFile> read_tokenizer_file(const std::string& path) {
  auto opened = fs::open_regular(path);
  if (!opened)
    return translation_failure(permission_denied(opened.error()) ? kFileUnreadable : kFileInvalid);
  const auto identity = opened->identity();
  if (!identity || identity->size > kMaxTokenizerFileBytes)
    return translation_failure(kFileInvalid);
  TokenizerFile file{std::string(static_cast<size_t>(identity->size) + 1, '\0'), *identity};
  size_t filled = 0;
  while (filled < file.bytes.size()) {
    auto* at = reinterpret_cast<uint8_t*>(file.bytes.data()) + filled;
    const auto got = opened->read({at, file.bytes.size() - filled});
    if (!got) return translation_failure(kFileUnreadable);
    if (*got == 0) break;
    filled += *got;
    if (filled == file.bytes.size() && filled <= kMaxTokenizerFileBytes) {
      file.bytes.resize(std::min(file.bytes.size() * 2, kMaxTokenizerFileBytes + 1));
    }
  }
  if (filled > kMaxTokenizerFileBytes) return translation_failure(kFileInvalid);
  file.bytes.resize(filled);
  return file;
}

// At most 127 nested arrays and objects, checked before nlohmann/json builds anything.
bool nesting_within_limit(std::string_view json) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > 127) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The pack's own normaliser, pre-tokeniser and decoder are replaced by the fixed ones; the reader
// builds those itself, so the members are set for what the file says, not read back.
void replace_fixed_members(nlohmann::json& tokenizer) {
  const nlohmann::json metaspace = {{"type", "Metaspace"},
                                    {"replacement", "\u2581"},
                                    {"prepend_scheme", "always"},
                                    {"split", true}};
  tokenizer["normalizer"] = {{"type", "NFKC"}};
  tokenizer["pre_tokenizer"] = {
      {"type", "Sequence"},
      {"pretokenizers", nlohmann::json::array({{{"type", "WhitespaceSplit"}}, metaspace})}};
  tokenizer["decoder"] = metaspace;
}

bool slot_is_current(const Slot& s, const std::string& path) {
  if (!s.tokenizer || s.path != path) return false;
  const auto status = fs::status_of(path);
  return status && status->kind == fs::FileKind::Regular && status->identity == s.identity;
}

// With the slot's lock held. A failure leaves the slot as it was.
TranslationResult<const SubwordTokenizer*> load_pack_tokenizer(Slot& s, const std::string& path) {
  if (slot_is_current(s, path)) return &*s.tokenizer;
  auto file = read_tokenizer_file(path);
  if (!file) return std::unexpected(file.error());
  ++loads;
  if (!nesting_within_limit(file->bytes)) return translation_failure(kFileCorrupt);
  auto json = nlohmann::json::parse(file->bytes, nullptr, /*allow_exceptions=*/false);
  std::string().swap(file->bytes);
  if (json.is_discarded() || !json.is_object()) return translation_failure(kFileCorrupt);
  replace_fixed_members(json);
  auto tokenizer = SubwordTokenizer::from_json(json);
  if (!tokenizer) return translation_failure(kBuildFailed);
  s.path = path;
  s.identity = file->identity;
  s.tokenizer.emplace(std::move(*tokenizer));
  return &*s.tokenizer;
}

std::optional<std::unique_lock<std::mutex>> enter_slot(Slot& s) {
  try {
    return std::unique_lock(s.lock);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<int32_t> as_wire_id(uint32_t id) {
  if (id > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<int32_t>(id);
}

}  // namespace

TranslationResult<std::vector<int32_t>> translation_tokenize(const std::string& tokenizer_path,
                                                             const std::string& text) {
  if (text.size() > kMaxTokenizedTextBytes) return translation_failure(kTooLong);
  auto& s = slot();
  const auto held = enter_slot(s);
  if (!held) return translation_failure(kSlotUnavailable);
  auto tokenizer = load_pack_tokenizer(s, tokenizer_path);
  if (!tokenizer) return std::unexpected(tokenizer.error());
  const auto encoding = (*tokenizer)->encode(text);
  if (!encoding) return translation_failure(kTokenizeFailed);
  const auto target = (*tokenizer)->token_to_id(kTargetLanguageToken);
  if (!target) return translation_failure(kNoTargetToken);
  std::vector<int32_t> ids;
  ids.reserve(encoding->size() + 1);
  for (const uint32_t id : {*target}) {
    const auto wire = as_wire_id(id);
    if (!wire) return translation_failure(kIdTooLarge);
    ids.push_back(*wire);
  }
  for (const uint32_t id : *encoding) {
    const auto wire = as_wire_id(id);
    if (!wire) return translation_failure(kIdTooLarge);
    ids.push_back(*wire);
  }
  if (ids.size() > kMaxTokenizedIds) return translation_failure(kTooLong);
  return ids;
}

TranslationResult<std::string> translation_decode(const std::string& tokenizer_path,
                                                  const std::vector<int32_t>& ids) {
  if (ids.size() > kMaxDecodedIds) return translation_failure(kTooManyIds);
  if (std::any_of(ids.begin(), ids.end(), [](int32_t id) { return id < 0; }))
    return translation_failure(kNegativeId);
  auto& s = slot();
  const auto held = enter_slot(s);
  if (!held) return translation_failure(kSlotUnavailable);
  auto tokenizer = load_pack_tokenizer(s, tokenizer_path);
  if (!tokenizer) return std::unexpected(tokenizer.error());
  std::vector<uint32_t> unsigned_ids(ids.begin(), ids.end());
  return (*tokenizer)->decode(unsigned_ids, /*skip_special_tokens=*/true);
}

uint64_t tokenizer_loads() {
  return loads.load();
}

}  // namespace korvale::translation
