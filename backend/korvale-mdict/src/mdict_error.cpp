#include "mdict_error.hpp"

#include "mdict_text.hpp"

namespace korvale::mdict {

std::string MdictError::description() const {
  std::string_view prefix;
  switch (kind) {
    case MdictErrorKind::Io:
      prefix = "MDX I/O error: ";
      break;
    case MdictErrorKind::InvalidData:
      prefix = "invalid MDX data: ";
      break;
    case MdictErrorKind::InvalidResourceKey:
      prefix = "invalid MDD resource key: ";
      break;
    case MdictErrorKind::UnsupportedEngineVersion:
      prefix = "unsupported MDX engine version: ";
      break;
    case MdictErrorKind::UnsupportedEncoding:
      prefix = "unsupported MDX encoding: ";
      break;
    case MdictErrorKind::PasswordEncrypted:
      return "password-encrypted MDX files are unsupported";
    case MdictErrorKind::UnsupportedCompression:
      prefix = "unsupported MDX compression: ";
      break;
    case MdictErrorKind::ResourceLimit:
      prefix = "MDX resource limit exceeded: ";
      break;
  }
  std::string text(prefix);
  text += detail;
  return text;
}

namespace {

struct Translation {
  ErrorKind kind;
  const char* message;
};

Translation mdx_translation(MdictErrorKind kind) {
  constexpr const char* kParse = "无法安全解析该 MDX 词典";
  constexpr const char* kFormat = "该 MDX 词典使用了当前版本尚未支持的格式能力";
  switch (kind) {
    case MdictErrorKind::UnsupportedEngineVersion:
    case MdictErrorKind::PasswordEncrypted:
    case MdictErrorKind::UnsupportedCompression:
      return {ErrorKind::DictionaryFormatUnsupported, kFormat};
    case MdictErrorKind::UnsupportedEncoding:
      return {ErrorKind::DictionaryEncodingUnsupported,
              "该 MDX 词典使用了当前版本尚未支持的文字编码"};
    case MdictErrorKind::Io:
    case MdictErrorKind::InvalidData:
    case MdictErrorKind::InvalidResourceKey:
    case MdictErrorKind::ResourceLimit:
      break;
  }
  return {ErrorKind::DictionaryParseFailed, kParse};
}

Translation mdd_translation(MdictErrorKind kind) {
  constexpr const char* kUnreadable = "无法安全读取词典配套资源";
  constexpr const char* kFormat = "词典配套资源格式暂不支持";
  switch (kind) {
    case MdictErrorKind::InvalidResourceKey:
      return {ErrorKind::InvalidArgument, "词典资源键无效"};
    case MdictErrorKind::UnsupportedEngineVersion:
    case MdictErrorKind::UnsupportedEncoding:
    case MdictErrorKind::PasswordEncrypted:
    case MdictErrorKind::UnsupportedCompression:
      return {ErrorKind::DictionaryFormatUnsupported, kFormat};
    case MdictErrorKind::Io:
    case MdictErrorKind::InvalidData:
    case MdictErrorKind::ResourceLimit:
      break;
  }
  return {ErrorKind::DictionaryParseFailed, kUnreadable};
}

}  // namespace

CoreError mdx_import_error(std::string_view path, const MdictError& error) {
  const auto [kind, message] = mdx_translation(error.kind);
  auto core = CoreError::make(kind, message);
  core.details["path"] = utf8_lossy(path);
  core.details["format"] = "MDICT_MDX";
  core.details["reason"] = utf8_lossy(error.description());
  return core;
}

CoreError mdd_resource_error(std::string_view path, const MdictError& error) {
  const auto [kind, message] = mdd_translation(error.kind);
  auto core = CoreError::make(kind, message);
  core.details["path"] = utf8_lossy(path);
  core.details["reason"] = utf8_lossy(error.description());
  return core;
}

}  // namespace korvale::mdict
