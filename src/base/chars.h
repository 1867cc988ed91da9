// Character classes of plain ASCII, so that no locale setting of the host
// changes what a parser or a check accepts.
#pragma once

namespace wv
{

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_alnum(char c)
{
    return is_digit(c) || is_alpha(c);
}
constexpr bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}
constexpr bool is_xdigit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Blank or tab.
constexpr bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
// Blank, tab, CR or LF.
constexpr bool is_space4(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// The C library's white space in the "C" locale: also vertical tab and form feed.
constexpr bool is_space(char c)
{
    return is_space4(c) || c == '\v' || c == '\f';
}
constexpr char to_upper(char c)
{
    return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char to_lower(char c)
{
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace wv
