#include "mdict_error.hpp"

#include "mdict_text.hpp"

namespace korvale::mdict {

std::string MdictError::description() const {
  switch (kind) {
    case MdictErrorKind::Io:
      return "MDX I/O error: " + detail;
    case MdictErrorKind::InvalidData:
      return "invalid MDX data: " + detail;
    case MdictErrorKind::InvalidResourceKey:
      return "invalid MDD resource key: " + detail;
    case MdictErrorKind::UnsupportedEngineVersion:
      return "unsupported MDX engine version: " + detail;
    case MdictErrorKind::UnsupportedEncoding:
      return "unsupported MDX encoding: " + detail;
    case MdictErrorKind::PasswordEncrypted:
      return "password-encrypted MDX files are unsupported";
    case MdictErrorKind::UnsupportedCompression:
      return "unsupported MDX compression: " + detail;
    case MdictErrorKind::ResourceLimit:
      return "MDX resource limit exceeded: " + detail;
  }
  return "invalid MDX data: " + detail;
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
      return {ErrorKind::DictionaryEncodingUnsupported, "该 MDX 词典使用了当前版本尚未支持的文字编码"};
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
