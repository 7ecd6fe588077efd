#include "codec/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/json_text.hpp"

namespace korvale::codec {
namespace {

std::string nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

struct BadText {
  const char* name;
  std::string text;
  DecodeErrorKind kind;
};

TEST(JsonReader, RefusesWhatStrictJsonRefuses) {
  const BadText cases[] = {
      {"empty", "", DecodeErrorKind::MalformedText},
      {"blanks only", " \n", DecodeErrorKind::MalformedText},
      {"trailing characters", "{} x", DecodeErrorKind::MalformedText},
      {"two values", "1 2", DecodeErrorKind::MalformedText},
      {"trailing comma in array", "[1,]", DecodeErrorKind::MalformedText},
      {"trailing comma in object", R"({"a":1,})", DecodeErrorKind::MalformedText},
      {"comment", "[1/*x*/]", DecodeErrorKind::MalformedText},
      {"unquoted key", "{a:1}", DecodeErrorKind::MalformedText},
      {"single quotes", "['a']", DecodeErrorKind::MalformedText},
      {"capital literal", "True", DecodeErrorKind::MalformedText},
      {"short literal", "nul", DecodeErrorKind::MalformedText},
      {"leading zero", "01", DecodeErrorKind::MalformedText},
      {"plus sign", "+1", DecodeErrorKind::MalformedText},
      {"bare fraction", "1.", DecodeErrorKind::MalformedText},
      {"bare exponent", "1e", DecodeErrorKind::MalformedText},
      {"raw control character", "\"a\tb\"", DecodeErrorKind::MalformedText},
      {"unknown escape", R"("\x")", DecodeErrorKind::MalformedText},
      {"lone leading surrogate", R"("\ud800")", DecodeErrorKind::MalformedText},
      {"lone trailing surrogate", R"("\udc00")", DecodeErrorKind::MalformedText},
      {"overlong utf-8", "\"\xc0\xaf\"", DecodeErrorKind::MalformedText},
      {"encoded surrogate", "\"\xed\xa0\x80\"", DecodeErrorKind::MalformedText},
      {"truncated utf-8", "\"\xe4\xb8\"", DecodeErrorKind::MalformedText},
      {"unterminated string", "\"abc", DecodeErrorKind::MalformedText},
      {"byte order mark", "\xef\xbb\xbf{}", DecodeErrorKind::MalformedText},
      {"128 levels", nested(128), DecodeErrorKind::MalformedText},
      {"float overflow", "1e400", DecodeErrorKind::NumberOutOfRange},
      {"negative float overflow", "-1.5e309", DecodeErrorKind::NumberOutOfRange},
      {"fraction overflow", "0.5e400", DecodeErrorKind::NumberOutOfRange},
      {"long fraction overflow", "0.00012e313", DecodeErrorKind::NumberOutOfRange},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.text);
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().kind, c.kind) << c.name << ": " << value.error().message;
  }
}

TEST(JsonReader, ReadsWhatStrictJsonAllows) {
  EXPECT_TRUE(parse_json(nested(127)));
  EXPECT_TRUE(parse_json(" \t\r\n{\"a\" : [ 1 , 2 ] } \n"));
  auto escaped = parse_json(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->get<std::string>(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, ClassifiesNumbersAsParsedValuesKeepThem) {
  struct Case {
    const char* text;
    nlohmann::json::value_t type;
  };
  const Case cases[] = {
      {"0", nlohmann::json::value_t::number_unsigned},
      {"18446744073709551615", nlohmann::json::value_t::number_unsigned},
      {"18446744073709551616", nlohmann::json::value_t::number_float},
      {"-1", nlohmann::json::value_t::number_integer},
      {"-9223372036854775808", nlohmann::json::value_t::number_integer},
      {"-9223372036854775809", nlohmann::json::value_t::number_float},
      {"-0", nlohmann::json::value_t::number_float},
      {"1.0", nlohmann::json::value_t::number_float},
      {"1e3", nlohmann::json::value_t::number_float},
      {"1e-400", nlohmann::json::value_t::number_float},
      {"0.0012e-400", nlohmann::json::value_t::number_float},
      {"-120e-400", nlohmann::json::value_t::number_float},
  };
  for (const auto& c : cases) {
    auto value = parse_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->type(), c.type) << c.text;
  }
  EXPECT_EQ(parse_json("-9223372036854775808")->get<int64_t>(), INT64_MIN);
  // Below the smallest subnormal a float reads as a zero of its sign.
  EXPECT_EQ(write_json(*parse_json("-120e-400")), "-0.0");
  // "-0" stays a negative zero, so its canonical text differs from the input.
  EXPECT_EQ(write_json(*parse_json("-0")), "-0.0");
}

TEST(JsonReader, LastRepeatedKeyWinsInParsedValues) {
  auto value = parse_json(R"({"ordinal":1,"dictionaryId":"d","ordinal":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json(*value), R"({"dictionaryId":"d","ordinal":2})");
}

TEST(JsonReader, FailuresNameTheirPosition) {
  auto value = parse_json("{\n  \"a\": 1,\n  \"b\": tru\n}");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message, "expected ident at line 3 column 8");
}

TEST(JsonReader, CanonicalTextIsAFixedPoint) {
  const char* texts[] = {
      R"({"a":[1,-2,0.5,1e+16,"x\u0001"],"b":{"c":null,"d":true}})",
      R"([{"z":1,"y":2},[],{}])",
  };
  for (const char* text : texts) {
    auto once = parse_json(text);
    ASSERT_TRUE(once) << text;
    const auto canonical = write_json(*once);
    EXPECT_EQ(write_json(*parse_json(canonical)), canonical);
  }
}

}  // namespace
}  // namespace korvale::codec
