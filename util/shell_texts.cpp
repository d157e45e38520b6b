/*
 * Builds the texts the shells show from a title or a message, and reads the failure box's lifetime
 * from the environment.
 */
#include "util/shell_texts.h"

#include "util/number_text.h"
#include "util/utf.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t tray_tip_capacity = 127;

}  // namespace

std::u16string application_title_from_file_name(std::u16string_view file_name, const ToLower& to_lower)
{
    // Without a full stop the whole name is kept: "IMPORTA.EXE" gives "Importa", and an empty name
    // gives an empty title.
    const std::u16string_view title = file_name.substr(0, file_name.find(u'.'));
    std::u16string text(title.substr(0, 1));
    if (title.size() > 1) text += to_lower(title.substr(1));
    return text;
}

std::u16string tray_tip_text(std::u16string_view title)
{
    return first_units(title, tray_tip_capacity);
}

std::u16string error_box_text(std::u16string_view message)
{
    std::u16string text(message);
    // A message ending in '.' or a lower character, such as '!' or a blank, is left alone;
    // "Falhou" becomes "Falhou.", and an empty message becomes ".".
    if (text.empty() || text.back() > u'.') text += u'.';
    return text;
}

int failure_box_lifetime()
{
    int seconds = failure_box_seconds;
    // A value that does not start with digits leaves the default; one like "5s" gives 5.
    if (const char* configured = std::getenv("IMPORTADOR_BOX_SECONDS"))
        std::from_chars(configured, configured + std::strlen(configured), seconds);
    return seconds;
}

std::u16string failure_box_text(std::u16string_view message, int seconds_left)
{
    return std::u16string(message) + u"\n\nEsta mensagem se fecha sozinha em " + integer_to_text(seconds_left) + u" s.";
}

std::u16string desktop_unreachable_text(std::u16string_view named_desktop)
{
    return u"A área de trabalho (" + std::u16string(named_desktop) + u") não pôde ser aberta: importação sem janela";
}

std::u16string start_failed_tip_text(std::u16string_view title)
{
    return tray_tip_text(std::u16string(title) + u"\nO importador não pôde iniciar: veja a mensagem de erro");
}
