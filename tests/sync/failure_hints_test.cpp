#include "sync/failure_hints.h"

#include "db/firebird/client_library.h"
#include "sync/outcome_texts.h"
#include "util/utf.h"

#include <gtest/gtest.h>

namespace {

// The texts the back office reads stay English; the operator gets a line
// in Portuguese before them, whether the failure comes alone or inside the
// run's outcome.
TEST(FailureHints, FixedEnglishFailuresGetAPortugueseHint)
{
    const std::u16string library_hint = u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
                                        u") não foi encontrada ao lado do programa nem no caminho do sistema";
    const std::u16string write_hint =
        u"Não foi possível gravar /pasta/ConfigImporta.ret: verifique as permissões da pasta";
    const std::u16string library_missing =
        u"InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality";
    const std::u16string cannot_write = u"Cannot write file \"/pasta/ConfigImporta.ret\": Access denied.";
    const struct {
        std::u16string failure;
        std::optional<std::u16string> hint;
    } cases[] = {
        {library_missing, library_hint},
        {run_failure_text(library_missing), library_hint},
        {cannot_write, write_hint},
        {run_failure_text(cannot_write), write_hint},
        {u"Cannot write file \"/pasta/sem fim", std::nullopt},
        {u"ERRO: a pagina iniciada no id 0 nao indicou um novo id inicial; importacao interrompida", std::nullopt},
        {u"Importacao de dados Ok", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hint, failure_hint(c.failure)) << utf16_to_utf8(c.failure);
        EXPECT_EQ(c.hint ? *c.hint + u"\ndetalhe: " + c.failure : c.failure, failure_with_hint(c.failure))
            << utf16_to_utf8(c.failure);
    }
}

TEST(FailureHints, ClientLibraryIsNamedAsThisPlatformLoadsIt)
{
#ifdef _WIN32
    EXPECT_EQ(u"gds32.dll ou fbclient.dll", ClientLibrary::file_names_text());
#else
    EXPECT_EQ(u"libfbclient.so.2", ClientLibrary::file_names_text());
#endif
}

}  // namespace
