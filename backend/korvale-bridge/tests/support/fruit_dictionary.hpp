// A small dictionary for the tests of the dictionary commands and calls: Fruit.mdx (titled "Fruit",
// three bodies and one redirect) and its Fruit.mdd holding one image, written with the MDict
// writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mdict_writer.hpp"

namespace korvale::bridge::testing {

inline const std::vector<korvale::mdict::testing::MdictEntry> kFruitEntries = {
    {"apple", "<b>apple</b> a round fruit"},
    {"apples", "@@@LINK=apple"},
    {"banana", "<b>banana</b> a long yellow fruit"},
    {"Cherry", "<b>cherry</b> a small red fruit"},
};

// Writes Fruit.mdx and Fruit.mdd (the resource "\a.png" holding "PNG0") into `folder`, creating
// it; returns the MDX's path.
inline std::string write_fruit_dictionary(const std::filesystem::path& folder) {
  namespace writer = korvale::mdict::testing;
  std::filesystem::create_directories(folder);
  writer::WriterOptions options;
  options.title = "Fruit";
  const auto mdx = (folder / "Fruit.mdx").string();
  writer::write_file(mdx, writer::build_mdict(kFruitEntries, options).bytes);
  writer::WriterOptions mdd;
  mdd.kind = korvale::mdict::MdictFileKind::Mdd;
  writer::write_file((folder / "Fruit.mdd").string(),
                     writer::build_mdict({{"\\a.png", "PNG0"}}, mdd).bytes);
  return mdx;
}

}  // namespace korvale::bridge::testing
