#pragma once

#include <string_view>

// How a text file for the operator's editor starts and ends its lines:
// Windows editors want CR LF, and read UTF-8 for sure only after a
// byte-order mark; elsewhere LF alone and no mark.
#ifdef _WIN32
inline constexpr std::string_view text_file_line_end = "\r\n";
inline constexpr std::string_view text_file_start = "\xEF\xBB\xBF";
#else
inline constexpr std::string_view text_file_line_end = "\n";
inline constexpr std::string_view text_file_start = "";
#endif
