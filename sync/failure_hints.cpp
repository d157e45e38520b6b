#include "sync/failure_hints.h"

#include "db/firebird/client_library.h"
#include "util/result_file.h"

namespace {

std::optional<std::u16string> unwritten_file_hint(std::u16string_view failure)
{
    const auto opening = failure.find(cannot_write_file_opening);
    if (opening == std::u16string_view::npos) return std::nullopt;
    const auto file = failure.substr(opening + cannot_write_file_opening.size());
    const auto closing = file.find(u"\": ");
    if (closing == std::u16string_view::npos) return std::nullopt;
    return cannot_write_hint(file.substr(0, closing));
}

std::optional<std::u16string> missing_client_library_hint(std::u16string_view failure)
{
    if (failure.find(ClientLibrary::not_found_ending) == std::u16string_view::npos) return std::nullopt;
    return u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
           u") não foi encontrada ao lado do programa nem no caminho do sistema";
}

}  // namespace

std::optional<std::u16string> failure_hint(std::u16string_view failure)
{
    if (auto hint = missing_client_library_hint(failure)) return hint;
    return unwritten_file_hint(failure);
}

std::u16string failure_with_hint(std::u16string_view failure)
{
    const auto hint = failure_hint(failure);
    return hint ? *hint + u"\ndetalhe: " + std::u16string(failure) : std::u16string(failure);
}

std::u16string cannot_write_hint(std::u16string_view file)
{
    return u"Não foi possível gravar " + std::u16string(file) + u": verifique as permissões da pasta";
}
