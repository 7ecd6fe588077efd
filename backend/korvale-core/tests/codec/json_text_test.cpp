#include "codec/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codec/json_reader.hpp"

namespace korvale::codec {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(JsonText, FloatsUseTheOneLayout) {
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {0.9, "0.9"},
      {-2.25, "-2.25"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456789012345.6, "123456789012345.6"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
    // Every layout reads back to the same double, sign of zero included.
    auto back = parse_json(out);
    ASSERT_TRUE(back) << out;
    EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.value));
    EXPECT_EQ(back->get<double>(), c.value) << out;
  }
}

TEST(JsonText, NonFiniteFloatsAreNull) {
  for (double value :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    std::string out;
    append_json_double(out, value);
    EXPECT_EQ(out, "null");
    EXPECT_EQ(write_json(nlohmann::json(value)), "null");
  }
}

TEST(JsonText, StringsEscapeOnlyWhatJsonRequires) {
  std::string raw = "a\"b\\c/\b\f\n\r\t";
  raw.push_back('\0');
  raw += "\x01\x1f\x7f 中文 é";
  std::string out;
  append_json_string(out, raw);
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0000\\u0001\\u001f\x7f 中文 é\"");
  auto back = parse_json(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<std::string>(), raw);
}

TEST(JsonText, ValuesAreCompactWithMembersInKeyByteOrder) {
  nlohmann::json value = nlohmann::json::object();
  value["b"] = nlohmann::json::array({1, -2, 2.0, nullptr, true, false});
  value["a"] = nlohmann::json::object({{"z", "x"}, {"Z", uint64_t{18446744073709551615u}}});
  value["\xc3\xa9"] = int64_t{-9223372036854775807 - 1};  // sorts after ASCII
  value["aa"] = nlohmann::json::object();
  EXPECT_EQ(write_json(value),
            R"({"a":{"Z":18446744073709551615,"z":"x"},"aa":{},"b":[1,-2,2.0,null,true,false],)"
            "\"\xc3\xa9\":-9223372036854775808}");
}

}  // namespace
}  // namespace korvale::codec
