#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>

class TdtmApi;

// Why a product is skipped, in one line a shop can read: the member and
// its value, and for a refusal by the database the column and its size.

// Why a member's value cannot be read as its field wants it.
enum class Unreadable {
    not_a_number,
    not_an_integer,
    integer_out_of_range,  // an integer beyond 32 bits
    number_too_large,  // a JSON number the page's table cannot hold
};
std::u16string unreadable_reason(std::u16string_view member, std::u16string_view value, Unreadable why);

// A product's value as its statement writes it into `column`.
struct WrittenValue {
    std::u16string_view member;
    std::u16string_view column;
    std::u16string value;
};

// The database refused a product's statement into `table`: a truncation
// names the first value its text column cannot hold, with the column's
// size; the engine's own text follows after "detalhe:" in any case.
std::u16string refusal_reason(const std::exception& failure, TdtmApi& database, std::u16string_view table,
                              std::span<const WrittenValue> values);

// "; detalhe: " and the engine's own text on the same line, its line breaks
// as "; ", for a log line that a grep finds whole.
std::u16string engine_detail(const std::exception& failure);
