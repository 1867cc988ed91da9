// Command-line parameters of the tools, checked against a parameter table.
#include "wv/utl_para.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "base/codec.h"
#include "wv/aq_print.h"
#include "wv/utl_check.h"
#include "wv/utl_path.h"
#include "wv/utl_version.h"
#include "wv/wv_ecode.h"

namespace
{

using std::string_view;

// Substring search without case. An empty word matches any text.
bool contains_nocase(string_view text, const char *word)
{
    size_t n = strlen(word);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.data() + i, word, n) == 0)
            return true;
    return false;
}

// Matches the whole text without case.
bool equals_nocase(string_view text, const char *word)
{
    return text.size() == strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
}

// Configuration-file arguments, tried in this order: the word the argument
// must contain, the word the program's name must contain (null: any
// program), and the key.
struct PathRow {
    const char *arg_word;
    const char *prog_word;
    const char *key;
};
// Rows are tried in order and the first whose words both match wins. '/etc/wvmonitor.ini' run from
// a program named 'wvmonitor' gives PATH, while the same argument under 'wvwatcher' matches no
// row.
const PathRow kPathRows[] = {
    {"wv.ini", nullptr, "PATH"},        {"wvwatcher", "wvwatcher", "PATH"},
    {"wvmonitor", "wvmonitor", "PATH"}, {"wvwmon", "wvmonitor", "PATH"},
    {"wvcssm", "wvcssm", "INI_PATH"},   {"wvgrpmon", "wvgrpmon", "PATH"},
};

// Arguments that stand alone without '='. Each is stored with the value '1' and with its key
// spelled as here.
const char *const kBareWords[] = {"HELP", "-NOCONSOLE", "MOUNT", "ENABLE_MAC"};

// Writes an error text into the caller's buffer when one was given. fail returns
// EC_INVALID_PROC_PARAM for every failure, so callers can return its result directly.
class Msg
{
  public:
    Msg(char *out, int32_t size) : out_(out), size_(size) {}
    int32_t fail(const char *fmt, const char *a = nullptr, const char *b = nullptr)
    {
        // snprintf truncates to size_ and ends with a NUL. Arguments the format does not use are
        // ignored.
        if (out_ != nullptr && size_ > 0)
            snprintf(out_, static_cast<size_t>(size_), fmt, a, b);
        return EC_INVALID_PROC_PARAM;
    }

  private:
    char *out_;
    int32_t size_;
};

// The value messages: the short form when the value holds '%', which some
// tools pass on as a format.
int32_t bad_value(Msg &m, const char *key, const char *value, bool long_form)
{
    if (!long_form && strchr(value, '%') != nullptr)
        return m.fail("Parameter [%s]'s value Invalid\n", key);
    return m.fail("Parameter [%s]'s value[%s] Invalid\n", key, value);
}

// Stores a text of at most max bytes (dest holds max + 1).
bool store_text(const tool_para &e, const char *text)
{
    // For text kinds e.max is the text limit, so a text of exactly max bytes plus its NUL fills
    // dest.
    size_t n = strlen(text);
    if (n > e.max)
        return false;
    memcpy(e.dest, text, n + 1);
    return true;
}

int32_t apply_defaults(tool_para *table, int32_t count, Msg &m)
{
    // Runs over the whole table before any argument, so that arguments overwrite defaults. A null
    // or empty dft leaves dest untouched.
    for (int32_t i = 0; i < count; ++i) {
        tool_para &e = table[i];
        if (e.dft == nullptr || e.dft[0] == '\0')
            continue;
        switch (e.kind) {
        case TOOL_PARA_TEXT:
        case TOOL_PARA_TEXT2:
            // A default is held to the entry's length as an argument is.
            if (!store_text(e, e.dft))
                return m.fail("Invalid parameter length\n");
            break;
        case TOOL_PARA_INT:
            *static_cast<int32_t *>(e.dest) = static_cast<int32_t>(strtoul(e.dft, nullptr, 0));
            break;
        case TOOL_PARA_BIGINT:
            *static_cast<int64_t *>(e.dest) = static_cast<int64_t>(strtoul(e.dft, nullptr, 0));
            break;
        case TOOL_PARA_BOOL: {
            char c = e.dft[0];
            *static_cast<int32_t *>(e.dest) = c == 'Y' || c == 'y' || c == '1' ? 1 : 0;
            break;
        }
        case TOOL_PARA_USINT:
            *static_cast<uint16_t *>(e.dest) = static_cast<uint16_t>(strtoul(e.dft, nullptr, 0));
            break;
        default:
            break;
        }
    }
    return 0;
}

int32_t store_value(tool_para &e, const char *key, char *value, Msg &m)
{
    switch (e.kind) {
    case TOOL_PARA_TEXT:
    case TOOL_PARA_TEXT2:
        // The value goes through cut_path_end_dir before its length is checked, so the length
        // check applies to the altered text.
        cut_path_end_dir(value);
        if (!store_text(e, value))
            return m.fail("Invalid parameter length\n");
        return 0;
    case TOOL_PARA_INT:
    case TOOL_PARA_BIGINT: {
        int32_t ok = 0;
        uint64_t v = utl_str_to_ulint64(value, &ok);
        // The range is compared as a u64 for both integer kinds, and INT keeps only the low 32
        // bits of a value that passed.
        if (!utl_is_integer(value) || !ok || v < e.min || v > e.max)
            return bad_value(m, key, value, false);
        if (e.kind == TOOL_PARA_INT)
            *static_cast<int32_t *>(e.dest) = static_cast<int32_t>(v);
        else
            *static_cast<int64_t *>(e.dest) = static_cast<int64_t>(v);
        return 0;
    }
    case TOOL_PARA_BOOL: {
        // Only the first character counts, so 'yes' and 'Y' both give 1 and 'no' gives 0.
        char c = value[0];
        if (c == 'Y' || c == 'y' || c == '1')
            *static_cast<int32_t *>(e.dest) = 1;
        else if (c == 'N' || c == 'n' || c == '0')
            *static_cast<int32_t *>(e.dest) = 0;
        else
            return bad_value(m, key, value, false);
        return 0;
    }
    case TOOL_PARA_USINT: {
        if (!utl_is_valid_usint(value))
            return bad_value(m, key, value, false);
        unsigned long v = strtoul(value, nullptr, 0);
        // Out-of-range values use the long message, which shows the value even when it holds '%'.
        if (v < e.min || v > e.max)
            return bad_value(m, key, value, true);
        *static_cast<uint16_t *>(e.dest) = static_cast<uint16_t>(v);
        return 0;
    }
    case TOOL_PARA_ULINT64: {
        if (!utl_is_valid_ulint64(value))
            return bad_value(m, key, value, false);
        int32_t ok = 0;
        uint64_t v = utl_str_to_ulint64(value, &ok);
        if (!ok || v < e.min || v > e.max)
            return bad_value(m, key, value, true);
        *static_cast<uint64_t *>(e.dest) = v;
        return 0;
    }
    default:
        // Kinds not handled above are refused as an invalid parameter.
        return m.fail("Invalid parameter[%s] \n", key);
    }
}

void print_banner()
{
    char major[8];
    // The top byte of the version number is the major version, so 0x08010000 gives 'V8'.
    snprintf(major, sizeof major, "V%u", utl_global_version_to_number() >> 24);
    char stamp[UTL_COMPILE_SSN_LEN];
    utl_get_compile_ssn(stamp);
    aq_fprintf_inner(stderr, "WV Database 64 %s %s\n", major, stamp);
}

} // namespace

extern "C" {

int32_t utl_decode_argv(const char *arg, char *key_out, char *value_out, const char *program)
{
    // Outputs start empty, and 0 means the argument is not understood. key_out needs
    // UTL_PARA_KEY_SIZE bytes, and value_out needs the argument's length plus one.
    key_out[0] = '\0';
    value_out[0] = '\0';
    if (arg == nullptr)
        return 0;
    // strnlen reads at most UTL_PARA_ARG_MAX + 1 bytes, which is enough to tell an over-long
    // argument apart without scanning all of it.
    size_t len = strnlen(arg, UTL_PARA_ARG_MAX + 1);
    if (len > UTL_PARA_ARG_MAX)
        return 0;
    string_view a(arg, len);
    wv::ByteReader r(arg, len);
    string_view key = r.until('=');
    // Splits at the first '=': 'PORT=5236' gives key PORT and value 5236, and 'a=b=c' keeps 'b=c'
    // as the value. An empty key or an empty value refuses the argument.
    if (r.ok()) {
        if (key.empty() || key.size() >= UTL_PARA_KEY_SIZE)
            return 0;
        memcpy(key_out, key.data(), key.size());
        key_out[key.size()] = '\0';
        string_view value = r.rest();
        if (value.empty())
            return 0;
        memcpy(value_out, value.data(), value.size());
        value_out[value.size()] = '\0';
        return 1;
    }
    // Without '=', bare words are tried before configuration paths.
    for (const char *w : kBareWords) {
        if (equals_nocase(a, w)) {
            strcpy(key_out, w);
            strcpy(value_out, "1");
            return 1;
        }
    }
    string_view prog = program != nullptr ? string_view(program) : string_view();
    for (const PathRow &row : kPathRows) {
        if (!contains_nocase(a, row.arg_word))
            continue;
        if (row.prog_word != nullptr && !contains_nocase(prog, row.prog_word))
            continue;
        strcpy(key_out, row.key);
        // The whole argument, not just a part of it, becomes the value.
        memcpy(value_out, arg, len + 1);
        return 1;
    }
    return 0;
}

int32_t utl_analyse_para(tool_para *table, int32_t count, int32_t argc, char **argv, char *err_out,
                         int32_t err_size)
{
    // '-id' is taken out before parsing: the banner is printed and the last argument is moved into
    // its slot, so the arguments after it are no longer in their given order. Only the first '-id'
    // is handled.
    for (int32_t i = 0; argv != nullptr && i < argc; ++i) {
        if (argv[i] != nullptr && strcmp(argv[i], "-id") == 0) {
            print_banner();
            if (i != argc - 1)
                argv[i] = argv[argc - 1];
            --argc;
            break;
        }
    }
    if (err_out != nullptr && err_size > 0)
        err_out[0] = '\0';
    Msg m(err_out, err_size);
    if (table == nullptr)
        return m.fail("Invalid parameters array.\n");
    // Defaults go in first, even when argc < 2.
    if (int32_t r = apply_defaults(table, count, m); r != 0)
        return r;
    if (argc < 2)
        return 0;
    for (int32_t i = 1; i < argc; ++i) {
        const char *arg = argv[i] != nullptr ? argv[i] : "";
        // Sized from the capped length, so any argument that utl_decode_argv accepts fits with its
        // NUL.
        std::string value(strnlen(arg, UTL_PARA_ARG_MAX + 1) + 1, '\0');
        char key[UTL_PARA_KEY_SIZE];
        if (!utl_decode_argv(arg, key, value.data(), argv[0]))
            return m.fail("Invalid input %s\n", arg);
        tool_para *e = nullptr;
        for (int32_t j = 0; j < count; ++j) {
            // Names match without case, and the first entry with that name is used.
            if (table[j].name != nullptr && strcasecmp(table[j].name, key) == 0) {
                e = &table[j];
                break;
            }
        }
        if (e == nullptr)
            return m.fail("Invalid parameter[%s] \n", key);
        // set is only ever set here and never cleared, so a table used again still counts earlier
        // settings as given.
        if (e->set == 1)
            return m.fail("Parameter[%s] has setup, repeat setting is not allowed\n", key);
        if (int32_t r = store_value(*e, key, value.data(), m); r != 0)
            return r;
        // Marked only after the value was stored, so a refused value leaves the entry unset.
        e->set = 1;
    }
    return 0;
}

} // extern "C"
