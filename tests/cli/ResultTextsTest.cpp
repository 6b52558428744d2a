// SPDX-License-Identifier: MIT
// Texts of the result file as UTF-8: a package's and a drive's 8-bit texts converted from the
// package language's code page, the raw bytes kept beside a text only where that fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/RunResult.h"
#include "platform/TextCodePage.h"

namespace {

using namespace zerdix;

TEST(ResultTexts, CodePagesConvertToUtf8) {
  const struct {
    unsigned codePage;
    std::string bytes;
    std::optional<std::string> utf8;
  } cases[] = {
      // Shift-JIS "日本" (U+65E5 U+672C), and half-width katakana "ｱ" (U+FF71) in one byte.
      {932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {932, "A\xB1", "A\xEF\xBD\xB1"},
      // Big5 "中文" (U+4E2D U+6587), and the same in GBK.
      {950, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
      {936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      // Korean "한글" (U+D55C U+AE00).
      {949, "\xC7\xD1\xB1\xDB", "\xED\x95\x9C\xEA\xB8\x80"},
      // Western: the euro sign and e acute.
      {1252, "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
      {932, "", ""},
      // A lead byte without its second byte has no character.
      {932, "AB\x93", std::nullopt},
      {950, "\xA4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.codePage) + " " + c.bytes);
    EXPECT_EQ(platform::CodePageToUtf8(c.bytes, c.codePage), c.utf8);
  }
}

TEST(ResultTexts, MembersAreUtf8WithTheRawBytesOnlyWhereConversionFails) {
  const struct {
    std::string text;
    unsigned codePage;
    std::string member;
  } cases[] = {
      {"DVD-RW \"ZX\"", 932, R"("product": "DVD-RW \"ZX\"")"},
      {"\x93\xFA\x96\x7B 1.20", 932, "\"product\": \"\xE6\x97\xA5\xE6\x9C\xAC 1.20\""},
      // The same bytes are other characters in Big5; a text is read in the package's code page.
      {"\xA4\xA4", 950, "\"product\": \"\xE4\xB8\xAD\""},
      // Not Shift-JIS: each byte outside ASCII reads U+FFFD, and the bytes follow.
      {"ZX\x93", 932, "\"product\": \"ZX\xEF\xBF\xBD\", \"productBytes\": \"5A 58 93\""},
      // A control character stays escaped after conversion.
      {"\x93\xFA\x01", 932, "\"product\": \"\xE6\x97\xA5\\u0001\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::JsonTextMember("product", c.text, c.codePage), c.member);
  }
}

TEST(ResultTexts, ResultFileCarriesThePackagesLanguageTextsAsUnicode) {
  EXPECT_EQ(app::TextCodePage(1), platform::kCodePageBig5);
  EXPECT_EQ(app::TextCodePage(2), platform::kCodePageShiftJis);
  EXPECT_EQ(app::TextCodePage(0), platform::kCodePageWestern);

  app::RunResult result;
  result.codePage = app::TextCodePage(2);
  result.packageTitle = "\x93\xFA\x96\x7B";  // 日本
  result.drives.push_back({"1-0-0-0", "D:\\", "ZX", "DVD\x93", "1.10", "1.10",
                           app::DriveOutcome::kNotChosen, std::nullopt, std::nullopt, "", ""});
  app::DriveResult::Plan plan;
  plan.wouldUpdate = true;
  plan.path = "command";
  plan.toRevision = "1.20";
  result.drives.back().plan = plan;
  const std::string text = app::RunResultJson(result);
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text;
  EXPECT_EQ(parsed["package"]["title"], "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_FALSE(parsed["package"].contains("titleBytes"));
  const auto& drive = parsed["drives"][0];
  EXPECT_EQ(drive["product"], "DVD\xEF\xBF\xBD");
  EXPECT_EQ(drive["productBytes"], "44 56 44 93");
  EXPECT_EQ(drive["check"]["toRevision"], "1.20");
  EXPECT_EQ(drive["check"]["fromRevision"], "1.10");
}

}  // namespace
