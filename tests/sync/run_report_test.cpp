#include "sync/run_report.h"

#include "util/utf.h"

#include <gtest/gtest.h>

namespace {

// A text that brings its own line breaks (a database message with CR LF,
// say) gives the log whole lines of the platform's kind, never CR CR LF.
TEST(RunReport, LogLinesEndAsThePlatformEndsThem)
{
    const struct {
        std::u16string text;
        std::string line_end;
        std::string expected;
    } cases[] = {
        {u"Resultado: Ok", "\n", "Resultado: Ok\n"},
        {u"Resultado: Ok", "\r\n", "Resultado: Ok\r\n"},
        {u"", "\r\n", "\r\n"},
        {u"a\r\nb\nc\rd", "\r\n", "a\r\nb\r\nc\r\nd\r\n"},
        {u"a\r\nb\nc\rd", "\n", "a\nb\nc\nd\n"},
        {u"fim\r\n", "\r\n", "fim\r\n\r\n"},
        {u"\r\r\n\n", "\n", "\n\n\n\n"},
        {u"ação", "\r\n", "a\xC3\xA7\xC3\xA3o\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, log_lines(c.text, c.line_end)) << utf16_to_utf8(c.text);
}

}  // namespace
