#pragma once

#include <optional>
#include <string>
#include <string_view>

// A line in Portuguese for the operator, saying what went wrong and what to
// check, for the failures whose own text is fixed in English by the back
// office's reading of the result file; none for any other text. The
// failure may come wrapped in the run's outcome.
std::optional<std::u16string> failure_hint(std::u16string_view failure);

// What a box shows of a failure: its hint first, when it has one, and the
// failure's own text after "detalhe:" on a line of its own.
std::u16string failure_with_hint(std::u16string_view failure);

// "Não foi possível gravar <file>: verifique as permissões da pasta".
std::u16string cannot_write_hint(std::u16string_view file);
