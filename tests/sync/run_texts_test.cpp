/*
 * Tests the functions that turn a run's counts, progress, skips and outcome into the Portuguese
 * texts shown by a shell, the log and a tray or notice. The cases fix several shared rules: counts
 * written as inserted plus updated, thousands grouped with full stops, elapsed time in seconds
 * with one decimal and a comma, singular wording for one, and every line break (CR LF, LF or lone
 * CR) counted once. Several texts build on others: the progress and outcome texts lead with the
 * same counts line, and the one-line and skipped texts join lines with "; ". Length limits are
 * checked in UTF-16 code units: 127 for a tip, 63 for a notice title, 255 for a notice text.
 */
#include "sync/run_texts.h"

#include "sync/run_report.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Step = RunProgress::Step;
using namespace std::chrono_literals;

// With nothing committed yet only the step line shows; once a page is committed its counts line
// leads and any step still under way follows on a second line, while page_committed shows the
// counts line alone.
TEST(RunTexts, ProgressShowsWhatIsCommittedAndTheStepUnderWay)
{
    // Written is inserted plus updated, so 5000 + 1000 shows as "6.000 produtos gravados"; the 3
    // skipped are counted apart.
    const ImportCounts twelve = {.pages = 12, .inserted = 5000, .updated = 1000, .skipped = 3};
    const struct {
        RunProgress progress;
        std::u16string expected;
    } cases[] = {
        {{Step::querying_service, 1, {}, 0ms}, u"Consultando o serviço…"},
        {{Step::writing_page, 1, {}, 10ms}, u"Gravando página 1…"},
        {{Step::page_committed, 1, {.pages = 1, .inserted = 1}, 300ms},
         u"Página 1 · 1 produto gravado · 0 ignorados · 0,3 s"},
        {{Step::page_committed, 12, twelve, 4200ms}, u"Página 12 · 6.000 produtos gravados · 3 ignorados · 4,2 s"},
        {{Step::querying_service, 13, twelve, 4210ms},
         u"Página 12 · 6.000 produtos gravados · 3 ignorados · 4,2 s\nConsultando o serviço…"},
        {{Step::writing_page, 13, {.pages = 12, .updated = 1, .skipped = 1}, 61000ms},
         u"Página 12 · 1 produto gravado · 1 ignorado · 61,0 s\nGravando página 13…"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.expected), utf16_to_utf8(progress_text(c.progress)));
}

// A full stop goes before every third digit from the right, with the sign kept in front; the
// smallest long long, whose magnitude does not fit a long long, must still come out whole.
TEST(RunTexts, ThousandsAreGroupedWithFullStops)
{
    const struct {
        long long value;
        std::u16string expected;
    } cases[] = {{0, u"0"},
                 {999, u"999"},
                 {1000, u"1.000"},
                 {123456, u"123.456"},
                 {1234567, u"1.234.567"},
                 {-1000, u"-1.000"},
                 {-9223372036854775807LL - 1, u"-9.223.372.036.854.775.808"}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, grouped_integer_text(c.value)) << c.value;
}

// Past the list's capacity the caption tells how many the list leaves out.
TEST(RunTexts, SkipListCaptionCountsWhatTheListNoLongerHolds)
{
    // Up to 100 skips the caption is plain; from 101 it names the last 100 and the grouped total,
    // as in 1.234.
    EXPECT_EQ(u"Produtos ignorados (detalhes em ConfigImporta.log):", skip_list_caption_text(1));
    EXPECT_EQ(u"Produtos ignorados (detalhes em ConfigImporta.log):", skip_list_caption_text(100));
    EXPECT_EQ(u"Produtos ignorados, últimos 100 de 101 (detalhes em ConfigImporta.log):", skip_list_caption_text(101));
    EXPECT_EQ(u"Produtos ignorados, últimos 100 de 1.234 (detalhes em ConfigImporta.log):",
              skip_list_caption_text(1234));
}

// The log and a list show one line to a skip: each line break shows once.
TEST(RunTexts, SkippedProductTakesOneLine)
{
    // CR LF, LF and a lone CR each count as one break and become "; ", so "a\n\r\nb" holds two
    // breaks with an empty phrase between, and a trailing break leaves a trailing "; ".
    const struct {
        std::u16string reason;
        std::u16string line;
    } cases[] = {
        {u"string right truncation", u"Produto 7 ignorado: string right truncation"},
        {u"overflow\r\ntruncation\r\nexpected length 5, actual 7",
         u"Produto 7 ignorado: overflow; truncation; expected length 5, actual 7"},
        {u"a\nb", u"Produto 7 ignorado: a; b"},
        {u"a\rb", u"Produto 7 ignorado: a; b"},
        {u"a\n\r\nb", u"Produto 7 ignorado: a; ; b"},
        {u"a\r\n", u"Produto 7 ignorado: a; "},
        {u"", u"Produto 7 ignorado: "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, skipped_text({u"7", c.reason}));
}

// The counts stay beside the outcome once the progress is gone.
TEST(RunTexts, OutcomeStatusKeepsTheCounts)
{
    // The counts line sits above the outcome: 1000 + 500 gives "1.500 produtos gravados", one page
    // is "página", and 4230 ms shows as "4,2 s".
    RunEnd end{.outcome = u"Importacao de dados Ok",
               .imported = true,
               .committed = {},
               .elapsed = std::chrono::milliseconds(4230),
               .hint = {}};
    end.committed.pages = 1;
    end.committed.inserted = 1000;
    end.committed.updated = 500;
    end.committed.skipped = 1;
    EXPECT_EQ(u"1 página · 1.500 produtos gravados · 1 ignorado · 4,2 s\nImportacao de dados Ok",
              outcome_status_text(end));
}

// A line that does not fit is broken between its phrases only; each line
// of the text on its own. Here a line fits in 30 characters.
TEST(RunTexts, LinesBreakBetweenPhrasesOnly)
{
    // The fit test counts code units; a break falls only after a " · " separator, which stays at
    // the end of its line, and a single phrase longer than 30 stays whole on its line.
    const auto fits = [](std::u16string_view line) { return line.size() <= 30; };
    const struct {
        std::u16string text;
        std::u16string broken;
    } cases[] = {
        {u"Página 1 · 9 produtos gravados", u"Página 1 · 9 produtos gravados"},
        {u"Página 12 · 6.000 produtos gravados · 3 ignorados · 4,2 s",
         u"Página 12 ·\n6.000 produtos gravados ·\n3 ignorados · 4,2 s"},
        {u"Página 2 · 900 produtos gravados · 0 ignorados\nGravando página 3…",
         u"Página 2 ·\n900 produtos gravados ·\n0 ignorados\nGravando página 3…"},
        {u"uma frase longa demais para uma linha só · 1 s", u"uma frase longa demais para uma linha só ·\n1 s"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.broken, broken_between_phrases(c.text, fits)) << utf16_to_utf8(c.text);
}

// A shell redrawing the progress tells the time since the import began.
TEST(RunTexts, RedrawnProgressTellsTheTimeSinceTheImportBegan)
{
    // The stored elapsed of 1200 ms is not used here: the time comes from the given instant minus
    // started, 8500 ms, shown as "8,5 s".
    const auto started = std::chrono::steady_clock::now();
    RunProgress progress{.step = RunProgress::Step::querying_service,
                         .page = 3,
                         .committed = {.pages = 2, .inserted = 1000},
                         .elapsed = std::chrono::milliseconds(1200),
                         .started = started};
    EXPECT_EQ(u"Página 2 · 1.000 produtos gravados · 0 ignorados · 8,5 s\nConsultando o serviço…",
              progress_text_at(progress, started + std::chrono::milliseconds(8500)));
}

// ImportCounts is filled positionally here, its fifth value being the departments created; 1260 ms
// rounds to "1,3 s", and every count of 1 takes the singular.
TEST(RunTexts, SummaryGroupsDigitsAndSaysOneInTheSingular)
{
    const struct {
        ImportCounts counts;
        std::chrono::milliseconds elapsed;
        std::u16string expected;
    } cases[] = {
        {{},
         0ms,
         u"Resumo: 0 páginas, 0 produtos inseridos, 0 atualizados, 0 ignorados, 0 departamentos criados, em 0,0 s"},
        {{1, 1, 1, 1, 1},
         1260ms,
         u"Resumo: 1 página, 1 produto inserido, 1 atualizado, 1 ignorado, 1 departamento criado, em 1,3 s"},
        {{12, 5000, 1000, 2, 1234},
         61000ms,
         u"Resumo: 12 páginas, 5.000 produtos inseridos, 1.000 atualizados, 2 ignorados, 1.234 departamentos "
         u"criados, em 61,0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.expected), utf16_to_utf8(summary_text(c.counts, c.elapsed)));
}

// A terminal and the log show an outcome on one line: each line break once.
TEST(RunTexts, OneLineTextJoinsLinesWithSemicolons)
{
    // Breaks become "; " by the same rule as the skipped line: "a\n\r\nb\r\n" has three breaks and
    // so an empty phrase and a trailing separator.
    const struct {
        std::u16string text;
        std::u16string line;
    } cases[] = {
        {u"Importacao de dados Ok", u"Importacao de dados Ok"},
        {u"ERRO: falhou (lock conflict\r\nconcurrent update)", u"ERRO: falhou (lock conflict; concurrent update)"},
        {u"a\nb\rc", u"a; b; c"},
        {u"a\n\r\nb\r\n", u"a; ; b; "},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, one_line_text(c.text));
}

// An empty progress leaves the title alone; otherwise title and progress are joined by a line
// break and the whole is cut to 127 code units.
TEST(RunTexts, TipKeepsTheTitleAndCutsTheProgressToTheTipLength)
{
    EXPECT_EQ(u"Importador", tray_tip_with_progress(u"Importador", u""));
    EXPECT_EQ(u"Importador\nGravando página 2…", tray_tip_with_progress(u"Importador", u"Gravando página 2…"));
    EXPECT_EQ(127u, tray_tip_with_progress(u"Importador", std::u16string(300, u'x')).size());
}

// Only a failed run, or one that skipped products, raises a notice; it
// always names the log, however long the outcome.
TEST(RunTexts, EndNoticeForFailuresAndSkipsOnly)
{
    // A successful run with no skips returns no notice at all.
    EXPECT_FALSE(end_notice({u"Importacao de dados Ok", true, {.pages = 3, .inserted = 30}, {}, {}}));

    const auto skipped = end_notice({u"Importacao de dados Ok", true, {.pages = 3, .inserted = 30, .skipped = 1}, {}, {}});
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->failed);
    EXPECT_EQ(u"Importacao de dados Ok\n1 produto ignorado. Detalhes em ConfigImporta.log", skipped->text);

    // A failed run gets a notice even with no counts beyond its skips, and the skip count keeps
    // the plural for 2.
    const auto failed = end_notice({u"ERRO: servico fora do ar", false, {.skipped = 2}, {}, {}});
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(u"ERRO: servico fora do ar\n2 produtos ignorados. Detalhes em ConfigImporta.log", failed->text);

    const auto nothing_skipped = end_notice({u"ERRO: servico fora do ar", false, {}, {}, {}});
    ASSERT_TRUE(nothing_skipped);
    EXPECT_EQ(u"ERRO: servico fora do ar\nDetalhes em ConfigImporta.log", nothing_skipped->text);
    const std::u16string tail = u"\nDetalhes em ConfigImporta.log";
    // Both notice titles stay within 63 code units.
    for (const auto& notice : {*skipped, *failed}) EXPECT_LE(notice.title.size(), 63u);

    // A failure's line comes first, in the window and in the notice, the
    // outcome after it as its detail; a long outcome is cut, the line and
    // the log's name stay.
    const std::u16string hint = u"Não foi possível gravar /x/ConfigImporta.ret: verifique as permissões da pasta";
    // With a hint, the status puts the counts line, then the hint, then the outcome after
    // "detalhe: " uncut; the notice drops the counts, keeps the hint first and cuts only the
    // outcome so the text is 255 long.
    const RunEnd hinted{.outcome = std::u16string(1000, u'e'), .imported = false, .committed = {}, .hint = hint};
    EXPECT_EQ(u"0 páginas · 0 produtos gravados · 0 ignorados · 0,0 s\n" + hint + u"\ndetalhe: " +
                  std::u16string(1000, u'e'),
              outcome_status_text(hinted));
    const auto hinted_notice = end_notice(hinted);
    ASSERT_TRUE(hinted_notice);
    EXPECT_EQ(255u, hinted_notice->text.size());
    EXPECT_TRUE(hinted_notice->text.starts_with(hint + u"\ndetalhe: eee")) << utf16_to_utf8(hinted_notice->text);
    EXPECT_TRUE(hinted_notice->text.ends_with(u"e…" + tail)) << utf16_to_utf8(hinted_notice->text);
}

// A long failure is cut after a whole word, and the log's name stays.
TEST(RunTexts, EndNoticeCutsALongFailureAtAWord)
{
    const std::u16string tail = u"\nDetalhes em ConfigImporta.log";
    // The tail is 30 code units, so room is 224; an outcome of room plus one character is 225,
    // which with the tail makes exactly 255 and needs no ellipsis.
    const std::u16string room(255 - tail.size() - 1, u'a');  // what fits before the ellipsis
    const struct {
        std::u16string outcome;
        std::u16string expected_text;
    } cases[] = {
        {room + u"b", room + u"b"},  // fits whole
        {u"ERRO: " + room, u"ERRO:…"},
        {u"ERRO: fora do ar, " + std::u16string(300, u'x'), u"ERRO: fora do ar…"},
        {std::u16string(1000, u'e'), std::u16string(room.size(), u'e') + u"…"},
    };
    for (const auto& c : cases) {
        const auto notice = end_notice({c.outcome, false, {}, {}, {}});
        ASSERT_TRUE(notice);
        EXPECT_EQ(c.expected_text + tail, notice->text);
        EXPECT_LE(notice->text.size(), 255u);
    }
}

}  // namespace
