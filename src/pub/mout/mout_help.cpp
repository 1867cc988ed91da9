// Help texts of the command-line tools: the format line, the examples and the
// keyword table, with their labels in three languages (GB18030), and their
// conversion for the process's code page.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "pub/cp/cp_fit.h"
#include "wv/aq_print.h"
#include "wv/mout.h"
#include "wv/utl_str.h"
#include "wv/wv_codepage.h"

namespace
{

// One language's help labels, one field per heading used by the builders below.
struct Labels {
    const char *format;
    const char *note;
    const char *example;
    const char *keyword;
    const char *instruction;
    const char *dft_value;
    const char *required;
};

// 书写格式 / 書寫格式
constexpr const char kFormatCn[] = "\xca\xe9\xd0\xb4\xb8\xf1\xca\xbd";
constexpr const char kFormatTw[] = "\x95\xf8\x8c\x91\xb8\xf1\xca\xbd";
// {}表示{}中的关键字可以出现0次或N次，N为正整数，{}本身不需要在语句中出现
constexpr const char kNoteCn[] =
    "{}\xb1\xed\xca\xbe{}\xd6\xd0\xb5\xc4\xb9\xd8\xbc\xfc\xd7\xd6\xbf\xc9\xd2\xd4\xb3\xf6\xcf\xd6"
    "0\xb4\xce\xbb\xf2N\xb4\xce\xa3\xacN\xce\xaa\xd5\xfd\xd5\xfb\xca\xfd\xa3\xac{}\xb1\xbe\xc9\xed"
    "\xb2\xbb\xd0\xe8\xd2\xaa\xd4\xda\xd3\xef\xbe\xe4\xd6\xd0\xb3\xf6\xcf\xd6";
// {}表示{}中的關鍵字可以出現0次或N次，N為正整數，{}本身不需要在語句中出現
constexpr const char kNoteTw[] =
    "{}\xb1\xed\xca\xbe{}\xd6\xd0\xb5\xc4\xea\x50\xe6\x49\xd7\xd6\xbf\xc9\xd2\xd4\xb3\xf6\xac\x46"
    "0\xb4\xce\xbb\xf2N\xb4\xce\xa3\xacN\x9e\xe9\xd5\xfd\xd5\xfb\x94\xb5\xa3\xac{}\xb1\xbe\xc9\xed"
    "\xb2\xbb\xd0\xe8\xd2\xaa\xd4\xda\xd5\x5a\xbe\xe4\xd6\xd0\xb3\xf6\xac\x46";
constexpr const char kNoteEn[] = "{} means that there can be 0 or N keywords in {}, N is a "
                                 "positive integer, {} does not need to appear in the statement "
                                 "itself";
// 使用示例
constexpr const char kExampleCn[] = "\xca\xb9\xd3\xc3\xca\xbe\xc0\xfd";
// 关键字（KEYWORD） / 關鍵字（KEYWORD）
constexpr const char kKeywordCn[] = "\xb9\xd8\xbc\xfc\xd7\xd6\xa3\xa8KEYWORD\xa3\xa9";
constexpr const char kKeywordTw[] = "\xea\x50\xe6\x49\xd7\xd6\xa3\xa8KEYWORD\xa3\xa9";
// 说明 / 說明
constexpr const char kInstructionCn[] = "\xcb\xb5\xc3\xf7";
constexpr const char kInstructionTw[] = "\xd5\x66\xc3\xf7";
// 默认值
constexpr const char kDefaultCn[] = "\xc4\xac\xc8\xcf\xd6\xb5";
// 是否必选 / 是否必選
constexpr const char kRequiredCn[] = "\xca\xc7\xb7\xf1\xb1\xd8\xd1\xa1";
constexpr const char kRequiredTw[] = "\xca\xc7\xb7\xf1\xb1\xd8\xdf\x78";

// labels() indexes this array by the language value itself, so each row must sit at the index
// equal to MOUT_LANG_CN, MOUT_LANG_EN or MOUT_LANG_CNT_HK. The traditional row reuses the
// simplified example and default-value labels.
constexpr Labels kLabels[] = {
    {kFormatCn, kNoteCn, kExampleCn, kKeywordCn, kInstructionCn, kDefaultCn, kRequiredCn},
    {"Format", kNoteEn, "Example", "KEYWORD", "INSTRUCTION", "DEFAULT VALUE",
     "REQUIRED OR OPTIONAL"},
    {kFormatTw, kNoteTw, kExampleCn, kKeywordTw, kInstructionTw, kDefaultCn, kRequiredTw},
};

// Any language other than the two Chinese values, including negative or out-of-range numbers, gets
// the English row, so kLabels is indexed only by a checked value.
const Labels &labels(int32_t language)
{
    if (language == MOUT_LANG_CN || language == MOUT_LANG_CNT_HK)
        return kLabels[language];
    return kLabels[MOUT_LANG_EN];
}

const char *or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// The second line under a label: as many blanks as the label and ": ".
void indented_line(wv::TextOut &out, const char *label, const char *text)
{
    // The label length is counted in bytes. With "Format" that is 6 + 2 = 8 blanks, which puts the
    // second line under the text that follows "Format: ".
    out.fill(' ', strlen(label) + 2);
    out.put(text);
    out.put("\n", 1);
}

// With a caller's format, its note, if any, goes under it. Without a format, a generic
// KEYWORD=<value> line is printed, and the language's own note explains the braces. A null command
// prints as empty.
void format_help(wv::TextOut &out, const char *command, const char *format, const char *note,
                 int32_t language)
{
    const Labels &l = labels(language);
    command = or_empty(command);
    if (format != nullptr) {
        out.printf("%s: %s %s\n", l.format, command, format);
        if (note != nullptr)
            indented_line(out, l.format, note);
        return;
    }
    out.printf("%s: %s KEYWORD=<value> {KEYWORD=<value>}\n", l.format, command);
    indented_line(out, l.format, l.note);
}

void example_help(wv::TextOut &out, const char *command, const char *examples,
                  const char *const *comments, uint32_t count, int32_t language)
{
    const Labels &l = labels(language);
    command = or_empty(command);
    // A null examples still prints one label line with an empty example, so the section is always
    // present.
    if (examples == nullptr) {
        out.printf("%s: %s %s\n", l.example, command, "");
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        // examples is a flat block of count slots of MOUT_EXAMPLE_SIZE bytes each; slot 2 starts
        // at examples + 2 * MOUT_EXAMPLE_SIZE. A slot that fills its whole size need not be
        // terminated, hence strnlen and the %.*s precision.
        const char *example = examples + static_cast<size_t>(i) * MOUT_EXAMPLE_SIZE;
        int len = static_cast<int>(strnlen(example, MOUT_EXAMPLE_SIZE));
        out.printf("%s: %s %.*s\n", l.example, command, len, example);
        // When given, comments must have count entries parallel to the slots; a null entry prints
        // no comment line.
        if (comments != nullptr && comments[i] != nullptr)
            indented_line(out, l.example, comments[i]);
    }
}

// A column is the wider of its heading and its longest value, plus 8 blanks of gap. A "KEYWORD"
// heading (7 bytes) with a 12-byte longest name gives 20.
size_t widest(size_t title, size_t longest)
{
    return (title > longest ? title : longest) + 8;
}

int32_t result(const wv::TextOut &out)
{
    return static_cast<int32_t>(out.len());
}

// Code page of the help texts: the labels are GB18030.
constexpr int32_t kHelpCp = PG_GB18030;

} // namespace

extern "C" {

int32_t mout_build_format_help_info(char *buffer, uint32_t capacity, const char *command,
                                    const char *format, const char *note, int32_t language)
{
    // Each builder writes through TextOut with the GB18030 code page of the labels and fit_chars,
    // and returns the length TextOut holds afterwards.
    wv::TextOut out(buffer, capacity, kHelpCp, wv::fit_chars);
    format_help(out, command, format, note, language);
    return result(out);
}

int32_t mout_build_example_help_info(char *buffer, uint32_t capacity, const char *command,
                                     const char *examples, const char *const *comments,
                                     uint32_t count, int32_t language)
{
    wv::TextOut out(buffer, capacity, kHelpCp, wv::fit_chars);
    example_help(out, command, examples, comments, count, language);
    return result(out);
}

// Gives the same text as the format builder followed by the example builder, into one buffer.
int32_t mout_build_format_and_example_help_info(char *buffer, uint32_t capacity,
                                                const char *command, const char *format,
                                                const char *note, const char *examples,
                                                const char *const *comments, uint32_t count,
                                                int32_t language)
{
    wv::TextOut out(buffer, capacity, kHelpCp, wv::fit_chars);
    format_help(out, command, format, note, language);
    example_help(out, command, examples, comments, count, language);
    return result(out);
}

// Builds a four-column table between dashed rules: one heading row and one row per keyword. A null
// keywords means no rows. When keywords is given, its names are changed to upper case in place,
// and the change stays after the call.
int32_t mout_build_keyword_help_info(char *buffer, uint32_t capacity, mout_kw_inf *keywords,
                                     uint32_t count, int32_t language)
{
    const Labels &l = labels(language);
    wv::TextOut out(buffer, capacity, kHelpCp, wv::fit_chars);
    if (keywords == nullptr)
        count = 0;
    size_t names = 0, instructions = 0, defaults = 0;
    for (uint32_t i = 0; i < count; i++) {
        const mout_kw_inf &k = keywords[i];
        // Fields are fixed arrays that need not be terminated, so every length is bounded by the
        // field's size, here and in the precision arguments below.
        names = std::max(names, strnlen(k.name, sizeof k.name));
        instructions = std::max(instructions, strnlen(k.instruction, sizeof k.instruction));
        defaults = std::max(defaults, strnlen(k.dft_value, sizeof k.dft_value));
    }
    const int w1 = static_cast<int>(widest(strlen(l.keyword), names));
    const int w2 = static_cast<int>(widest(strlen(l.instruction), instructions));
    const int w3 = static_cast<int>(widest(strlen(l.dft_value), defaults));
    // The last column gets no padding and is only as wide as its heading; a longer required value
    // runs on past it.
    const int w4 = static_cast<int>(strlen(l.required));
    // The rule spans all four widths. In English, names of 12, instructions of 30 and defaults of
    // 4 bytes give 20 + 38 + 21 + 20 = 99 dashes.
    const size_t rule = static_cast<size_t>(w1) + w2 + w3 + w4;

    auto put_rule = [&] {
        out.fill('-', rule);
        out.put("\n", 1);
    };
    put_rule();
    out.printf("%-*s%-*s%-*s%-*s\n", w1, l.keyword, w2, l.instruction, w3, l.dft_value, w4,
               l.required);
    put_rule();
    for (uint32_t i = 0; i < count; i++) {
        mout_kw_inf &k = keywords[i];
        const int n1 = static_cast<int>(strnlen(k.name, sizeof k.name));
        // Upper-cases the caller's name bytes one at a time through wvupper before printing.
        for (int j = 0; j < n1; j++)
            k.name[j] = static_cast<char>(wvupper(static_cast<uint8_t>(k.name[j])));
        out.printf("%-*.*s%-*.*s%-*.*s%-*.*s\n", w1, n1, k.name, w2,
                   static_cast<int>(strnlen(k.instruction, sizeof k.instruction)), k.instruction,
                   w3, static_cast<int>(strnlen(k.dft_value, sizeof k.dft_value)), k.dft_value, w4,
                   static_cast<int>(strnlen(k.required, sizeof k.required)), k.required);
    }
    put_rule();
    return result(out);
}

// Recodes a GB18030 help text for the output mode into out, terminated whenever capacity > 0.
// Returns 0, the converter's code or WV_CP_OUT_FULL.
int32_t mout_build_help_info_with_local(const char *text, char *out, uint32_t capacity,
                                        int32_t mode)
{
    text = or_empty(text);
    const int64_t len = static_cast<int64_t>(strlen(text));
    // With no buffer or no room, nothing is written, and an empty text still counts as success.
    if (out == nullptr || capacity == 0)
        return len == 0 ? 0 : WV_CP_OUT_FULL;
    // One byte is held back for the terminator written at the end.
    const int64_t room = static_cast<int64_t>(capacity) - 1;
    int64_t used = 0;
    int32_t rc = 0;
    if (mode == MOUT_MODE_UTF8) {
        rc = wv_LocalToUtf(text, len, PG_GB18030, out, room, nullptr, nullptr, &used);
    } else if (mode == MOUT_MODE_BIG5) {
        // Big5 goes through UTF-8 in a MOUT_HELP_BUF_SIZE work buffer. The first step's error
        // wins, and the second step's code is reported only when the first succeeded.
        char work[MOUT_HELP_BUF_SIZE];
        int64_t work_len = 0;
        rc = wv_LocalToUtf(text, len, PG_GB18030, work, sizeof work, nullptr, nullptr, &work_len);
        int32_t rc2 = wv_UtfToLocal(work, work_len, PG_BIG5, out, room, nullptr, nullptr, &used);
        if (rc == 0)
            rc = rc2;
    } else {
        // Other modes copy the GB18030 bytes as they are, as many as fit_chars allows within room.
        // Any cut gives WV_CP_OUT_FULL.
        used = static_cast<int64_t>(
            wv::fit_chars(text, static_cast<size_t>(len), static_cast<size_t>(room), PG_GB18030));
        memcpy(out, text, static_cast<size_t>(used));
        rc = used < len ? WV_CP_OUT_FULL : 0;
    }
    out[used] = '\0';
    return rc;
}

// Builds into a stack buffer of MOUT_HELP_BUF_SIZE and prints even a cut text. aq_fprintf_inner
// writes to stdout only after aq_enable_print has switched printing on.
void mout_show_help_info_with_local(const char *text, int32_t mode)
{
    char buf[MOUT_HELP_BUF_SIZE];
    mout_build_help_info_with_local(text, buf, sizeof buf, mode);
    aq_fprintf_inner(stdout, "%s", buf);
    wv_fflush(1);
}

} // extern "C"
