#include "translation/translation_tokenizer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "temp_dir.hpp"

namespace korvale::translation {
namespace {

const std::filesystem::path kFixtures = KORVALE_TOKENIZER_FIXTURES;
constexpr int32_t kTarget = 3;  // ">>cmn_Hans<<" in the fixture
constexpr int32_t kEnd = 0;     // "</s>"

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

nlohmann::json fixture_json() {
  return nlohmann::json::parse(read_file(kFixtures / "pack_tokenizer.json"));
}

std::vector<int32_t> parse_ids(const std::string& text) {
  std::vector<int32_t> ids;
  std::istringstream in(text);
  for (int32_t id; in >> id;) ids.push_back(id);
  return ids;
}

class TranslationTokenizerTest : public ::testing::Test {
 protected:
  // Each test writes its packs to paths of its own, so the process-wide slot never carries a
  // tokenizer from one test into another.
  std::string write_pack(const std::string& name, const std::string& bytes) {
    const auto path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string write_pack(const std::string& name, const nlohmann::json& json) {
    return write_pack(name, json.dump());
  }
  std::string fixture_pack() { return write_pack("tokenizer.json", fixture_json()); }

  testing::TempDir dir_;
};

std::string message_of(const TranslationResult<std::vector<int32_t>>& result) {
  return result ? std::string("ok") : result.error().message;
}
std::string message_of(const TranslationResult<std::string>& result) {
  return result ? std::string("ok") : result.error().message;
}

TEST_F(TranslationTokenizerTest, IdsMatchSentencepieceForTheFixture) {
  const auto pack = fixture_pack();
  std::istringstream lines(read_file(kFixtures / "expected_ids.txt"));
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.rfind('\t');
    const auto sentence = line.substr(0, tab);
    auto expected = parse_ids(line.substr(tab + 1));
    expected.insert(expected.begin(), kTarget);
    expected.push_back(kEnd);
    auto ids = translation_tokenize(pack, sentence);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, expected) << sentence;
    ++checked;
  }
  EXPECT_EQ(checked, 5);
}

TEST_F(TranslationTokenizerTest, DecodeReadsTheModelsIdsBackAsText) {
  const auto pack = fixture_pack();
  const std::string sentence = "Students read old maps of the coast by the window.";
  auto ids = translation_tokenize(pack, sentence).value();
  ids.erase(ids.begin());  // the target token is not part of the text
  EXPECT_EQ(translation_decode(pack, ids).value(), sentence);
  EXPECT_EQ(translation_decode(pack, {}).value(), "");
  EXPECT_EQ(translation_decode(pack, {kEnd, 1, 2, 999'999}).value(), "");  // specials, unknown id
}

TEST_F(TranslationTokenizerTest, TextIsNormalisedSplitAndUnknownsFused) {
  const auto pack = fixture_pack();
  const auto ids = [&](const std::string& text) {
    return translation_tokenize(pack, text).value();
  };
  // NFKC turns full-width letters and ligatures into their plain forms.
  EXPECT_EQ(ids("\uFF54\uFF48\uFF45 \uFB01sh"), ids("the fish"));
  EXPECT_EQ(ids("the\u3000 \n fish"), ids("the fish"));
  // "▁" has a piece of its own; three characters never seen in training become one unknown.
  EXPECT_EQ(ids("ZZQ"), (std::vector<int32_t>{kTarget, 4, 1, kEnd}));
  // An added token is split out of the text before the model runs.
  auto around = ids("the</s>the");
  EXPECT_EQ(std::count(around.begin(), around.end(), kEnd), 2);
  EXPECT_EQ(ids("   "), (std::vector<int32_t>{kTarget, kEnd}));
}

TEST_F(TranslationTokenizerTest, LengthLimits) {
  const auto pack = fixture_pack();
  EXPECT_EQ(translation_tokenize(pack, std::string(32'767, ' ') + "a").value(),
            (std::vector<int32_t>{kTarget, 6, kEnd}));
  const auto missing = dir_.file("missing.json");
  EXPECT_EQ(message_of(translation_tokenize(missing, std::string(32'769, ' '))),
            "句子过长，请分段翻译");
  const auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "a ";
    return text;
  };
  // "▁a" is one piece: n words give n ids, then "</s>", behind the target token.
  EXPECT_EQ(translation_tokenize(pack, words(498)).value().size(), 500u);
  EXPECT_EQ(message_of(translation_tokenize(pack, words(499))), "句子过长，请分段翻译");

  EXPECT_EQ(message_of(translation_decode(missing, std::vector<int32_t>(1'025, -1))),
            "翻译输出超限");
  EXPECT_EQ(message_of(translation_decode(missing, {5, -1})), "翻译输出无效");
  EXPECT_EQ(message_of(translation_decode(pack, std::vector<int32_t>(1'024, 6))), "ok");
}

TEST_F(TranslationTokenizerTest, BadPackFilesAreRefusedWithTheirMessages) {
  auto other_model = fixture_json();
  other_model["model"]["type"] = "BPE";
  auto bad_vocab = fixture_json();
  bad_vocab["model"]["vocab"][5] = nlohmann::json::array({"x"});
  auto huge_id = fixture_json();
  huge_id["added_tokens"][0]["id"] = 4'294'967'296;
  const std::string fifo = dir_.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir_.file("link.json");
  std::filesystem::create_symlink(fixture_pack(), link);

  const std::pair<std::string, std::string> cases[] = {
      {dir_.file("missing.json"), "翻译分词文件无效，请重新下载"},
      {write_pack("huge.json", std::string(kMaxTokenizerFileBytes + 1, ' ')),
       "翻译分词文件无效，请重新下载"},
      {fifo, "翻译分词文件无效，请重新下载"},
      {link, "翻译分词文件无效，请重新下载"},
      {dir_.path().string(), "翻译分词文件无效，请重新下载"},
      {write_pack("text.json", std::string("not json")), "翻译分词文件损坏"},
      {write_pack("array.json", std::string("[1,2]")), "翻译分词文件损坏"},
      {write_pack("deep.json", std::string(200, '[') + std::string(200, ']')), "翻译分词文件损坏"},
      {write_pack("bpe.json", other_model), "翻译分词器加载失败"},
      {write_pack("vocab.json", bad_vocab), "翻译分词器加载失败"},
      {write_pack("id.json", huge_id), "翻译分词器加载失败"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(message_of(translation_tokenize(path, "the")), message) << path;
    EXPECT_EQ(message_of(translation_decode(path, {5})), message) << path;
  }
}

TEST_F(TranslationTokenizerTest, PackWithoutTheChineseTargetTokenOnlyDecodes) {
  auto json = fixture_json();
  json["model"]["vocab"][kTarget][0] = ">>deu<<";
  const auto pack = write_pack("german.json", json);
  EXPECT_EQ(message_of(translation_tokenize(pack, "the harbour")), "翻译包不支持简体中文");
  EXPECT_EQ(translation_decode(pack, {5, 26}).value(),
            translation_decode(fixture_pack(), {5, 26}).value());
}

TEST_F(TranslationTokenizerTest, DeclaredNormaliserPreTokeniserAndDecoderAreReplaced) {
  auto json = fixture_json();
  json["normalizer"] = {{"type", "Lowercase"}};
  json["pre_tokenizer"] = {{"type", "BertPreTokenizer"}};
  json["decoder"] = {{"type", "ByteLevel"}};
  const auto other = write_pack("declared.json", json);
  const auto pack = fixture_pack();
  for (const std::string text : {"The Harbour, tonight!", "\uFF34he fish"}) {
    const auto ids = translation_tokenize(pack, text).value();
    EXPECT_EQ(translation_tokenize(other, text).value(), ids);
    EXPECT_EQ(translation_decode(other, ids).value(), translation_decode(pack, ids).value());
  }
}

TEST_F(TranslationTokenizerTest, SlotKeepsItsTokenizerUntilThePathOrTheFileChanges) {
  const auto a = fixture_pack();
  ASSERT_TRUE(translation_tokenize(a, "the"));
  const auto loads = tokenizer_loads();
  EXPECT_EQ(message_of(translation_tokenize(write_pack("broken.json", std::string("{")), "the")),
            "翻译分词文件损坏");
  EXPECT_EQ(tokenizer_loads(), loads + 1);
  ASSERT_TRUE(translation_tokenize(a, "the"));
  ASSERT_TRUE(translation_decode(a, {5}));
  EXPECT_EQ(tokenizer_loads(), loads + 1);  // A was not read again

  // The pack replaced in place (new inode and size) is loaded again on the next call.
  auto json = fixture_json();
  json["model"]["vocab"][kTarget][0] = ">>deu<<";
  const auto replacement = write_pack("replacement.json", json);
  std::filesystem::rename(replacement, a);
  EXPECT_EQ(message_of(translation_tokenize(a, "the")), "翻译包不支持简体中文");
  EXPECT_EQ(tokenizer_loads(), loads + 2);
}

TEST_F(TranslationTokenizerTest, TwoPathsAtOnceEachGetTheirOwnIds) {
  const auto a = fixture_pack();
  auto json = fixture_json();
  std::swap(json["model"]["vocab"][5], json["model"]["vocab"][6]);  // "▁the" and "▁a" trade ids
  const auto b = write_pack("swapped.json", json);
  const auto expected_a = translation_tokenize(a, "the a").value();
  const auto expected_b = translation_tokenize(b, "the a").value();
  ASSERT_NE(expected_a, expected_b);
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool use_a = (t + i) % 2 == 0;
        if (translation_tokenize(use_a ? a : b, "the a").value_or(std::vector<int32_t>{}) !=
            (use_a ? expected_a : expected_b))
          ++mismatches;
        if (translation_decode(use_a ? a : b, {5}).value_or("") != (use_a ? "the" : "a"))
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace korvale::translation
