#include "mdict_error.hpp"

#include <gtest/gtest.h>

namespace korvale::mdict {
namespace {

struct TranslationCase {
  MdictError error;
  const char* description;
  ErrorKind mdx_kind;
  const char* mdx_message;
  ErrorKind mdd_kind;
  const char* mdd_message;
};

TEST(MdictError, DescriptionsAndTheirTranslations) {
  constexpr const char* kParse = "无法安全解析该 MDX 词典";
  constexpr const char* kCapability = "该 MDX 词典使用了当前版本尚未支持的格式能力";
  constexpr const char* kUnreadable = "无法安全读取词典配套资源";
  constexpr const char* kUnsupported = "词典配套资源格式暂不支持";
  const auto parse = ErrorKind::DictionaryParseFailed;
  const auto format = ErrorKind::DictionaryFormatUnsupported;
  const TranslationCase cases[] = {
      {MdictError::io("read failed"), "MDX I/O error: read failed", parse, kParse, parse,
       kUnreadable},
      {MdictError::invalid_data("truncated header"), "invalid MDX data: truncated header", parse,
       kParse, parse, kUnreadable},
      {MdictError::invalid_resource_key("syntax"), "invalid MDD resource key: syntax", parse,
       kParse, ErrorKind::InvalidArgument, "词典资源键无效"},
      {{MdictErrorKind::UnsupportedEngineVersion, "3.0"},
       "unsupported MDX engine version: 3.0",
       format,
       kCapability,
       format,
       kUnsupported},
      {{MdictErrorKind::UnsupportedEncoding, "GBK"},
       "unsupported MDX encoding: GBK",
       ErrorKind::DictionaryEncodingUnsupported,
       "该 MDX 词典使用了当前版本尚未支持的文字编码",
       format,
       kUnsupported},
      {{MdictErrorKind::PasswordEncrypted, ""},
       "password-encrypted MDX files are unsupported",
       format,
       kCapability,
       format,
       kUnsupported},
      {{MdictErrorKind::UnsupportedCompression, "block type 3"},
       "unsupported MDX compression: block type 3",
       format,
       kCapability,
       format,
       kUnsupported},
      {MdictError::resource_limit("record length"), "MDX resource limit exceeded: record length",
       parse, kParse, parse, kUnreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.description(), c.description);

    const auto mdx = mdx_import_error("/d/词典.mdx", c.error);
    EXPECT_EQ(mdx.kind, c.mdx_kind) << c.description;
    EXPECT_EQ(mdx.message, c.mdx_message);
    EXPECT_FALSE(mdx.retryable);
    EXPECT_EQ(mdx.details,
              (nlohmann::json{
                  {"path", "/d/词典.mdx"}, {"format", "MDICT_MDX"}, {"reason", c.description}}));

    const auto mdd = mdd_resource_error("/d/词典.1.mdd", c.error);
    EXPECT_EQ(mdd.kind, c.mdd_kind) << c.description;
    EXPECT_EQ(mdd.message, c.mdd_message);
    EXPECT_EQ(mdd.details, (nlohmann::json{{"path", "/d/词典.1.mdd"}, {"reason", c.description}}));
  }
}

TEST(MdictError, PathsThatAreNotUtf8AreRepairedInDetails) {
  const auto error = mdx_import_error("/d/\xff.mdx", MdictError::invalid_data("x"));
  EXPECT_EQ(error.details["path"], "/d/\uFFFD.mdx");
  EXPECT_NO_THROW((void)error.details.dump());
}

}  // namespace
}  // namespace korvale::mdict
