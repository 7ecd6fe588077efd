// CSS declarations: a tokenizer after CSS Syntax Level 3, the declaration list of the first rule
// of a style sheet, and a printer that writes a declaration's value back as normalised CSS text
// (comments dropped, white space collapsed, strings and URLs re-quoted and escaped).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::app::html {

enum class CssTokenType {
  Ident,
  Function,  // text: the name; the matching ")" follows as its own token
  AtKeyword,
  Hash,
  String,
  BadString,
  Url,
  BadUrl,
  Delim,
  Number,
  Percentage,
  Dimension,
  Whitespace,
  Cdo,
  Cdc,
  Colon,
  Semicolon,
  Comma,
  OpenSquare,
  CloseSquare,
  OpenParen,
  CloseParen,
  OpenCurly,
  CloseCurly,
};

struct CssToken {
  CssTokenType type;
  std::string text;        // ident/function/at-keyword/hash name, string or URL value, delim char
  std::string numberText;  // numeric tokens: the number as written
  std::string unit;        // dimensions
};

std::vector<CssToken> tokenizeCss(std::string_view text);

struct CssDeclaration {
  std::string name;
  std::vector<CssToken> value;  // without the "!important" marker and without outer white space
  bool important = false;
};

// Parses `text` as a style sheet and returns the declarations of its first qualified rule, or
// none when the sheet has no qualified rule.
std::optional<std::vector<CssDeclaration>> firstRuleDeclarations(std::string_view text);

// The value printed back; none when it holds a token that cannot be written back faithfully
// (bad strings and URLs, lone backslashes, comment markers).
std::optional<std::string> printCssValue(const std::vector<CssToken>& value);

}  // namespace korvale::app::html
