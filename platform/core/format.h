// Type-checked printf-style formatting for message templates.
//
// Supports the conversions of the original message formatter: %d %i %u %x %X
// %c %s with the flags '-', '0', '#', a width and a precision, the 'l' and
// 'h' length letters, and %%. A placeholder without an argument yields empty
// text; a number given to %s is written in decimal and a text given to a
// numeric conversion yields empty text. Never undefined behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qlm {

class FmtArg {
public:
    FmtArg(const char* s) : m_value(std::string(s ? s : "")) {}
    FmtArg(std::string s) : m_value(std::move(s)) {}
    FmtArg(std::string_view s) : m_value(std::string(s)) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    FmtArg(T v) {
        if constexpr (std::is_signed_v<T>) m_value = static_cast<std::int64_t>(v);
        else m_value = static_cast<std::uint64_t>(v);
    }

    bool IsText() const { return std::holds_alternative<std::string>(m_value); }
    const std::string& Text() const { return std::get<std::string>(m_value); }
    // The number as the 32-bit value a Windows formatter reads from the stack.
    std::int64_t Number() const;

private:
    std::variant<std::int64_t, std::uint64_t, std::string> m_value;
};

using FmtArgs = std::vector<FmtArg>;

// Formats the template with the arguments. The result is cut at a character
// boundary so that it holds at most maxBytes bytes (0: no limit).
// *used, when given, receives the number of arguments the template consumed.
std::string FormatTemplate(std::string_view tmpl, const FmtArgs& args, std::size_t maxBytes = 0,
                           std::size_t* used = nullptr);

template <typename... A> FmtArgs MakeFmtArgs(A&&... a) {
    return FmtArgs{FmtArg(std::forward<A>(a))...};
}

} // namespace qlm
