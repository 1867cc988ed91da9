// Help text of the login argument in three languages.
#include <string.h>

#include "base/text_out.h"
#include "wv/mout.h"
#include "wv/utl_userid.h"
#include "wv/wv_codepage.h"

namespace
{

struct DescTexts {
    const char *title;
    const char *format;
    const char *parameters;
    const char *example;
    const char *remark;
};

// The Chinese texts are kept in GB18030, as the message output keeps its own.
// 用户名/口令, 格式, 参数, 示例, 外层的{}用于封装参数，书写时应保留
constexpr DescTexts kCn = {
    "\xd3\xc3\xbb\xa7\xc3\xfb/\xbf\xda\xc1\xee",
    "\xb8\xf1\xca\xbd",
    "\xb2\xce\xca\xfd",
    "\xca\xbe\xc0\xfd",
    "\xcd\xe2\xb2\xe3\xb5\xc4{}\xd3\xc3\xd3\xda\xb7\xe2\xd7\xb0\xb2\xce\xca\xfd\xa3\xac\xca\xe9\xd0"
    "\xb4\xca\xb1\xd3\xa6\xb1\xa3\xc1\xf4",
};
// 用戶名/口令, 格式, 參數, 示例, 外層的{}用於封裝參數，書寫時應保留
constexpr DescTexts kTw = {
    "\xd3\xc3\x91\xf4\xc3\xfb/\xbf\xda\xc1\xee",
    "\xb8\xf1\xca\xbd",
    "\x85\xa2\x94\xb5",
    "\xca\xbe\xc0\xfd",
    "\xcd\xe2\x8c\xd3\xb5\xc4{}\xd3\xc3\xec\xb6\xb7\xe2\xd1\x62\x85\xa2\x94\xb5\xa3\xac\x95\xf8\x8c"
    "\x91\x95\x72\x91\xaa\xb1\xa3\xc1\xf4",
};
constexpr DescTexts kEn = {
    "username/password",
    "Format",
    "Parameters",
    "Example",
    "The outer layer {} is used to encapsulate parameters and should be retained when writing",
};

constexpr uint32_t kMaxIndent = 255;

// The mode of mout_build_help_info_with_local for the process's code page.
int32_t local_mode()
{
    int32_t cp = PG_GB18030;
    int32_t lang = 0;
    mout_get_local_code(&cp, &lang);
    if (cp == PG_UTF8)
        return MOUT_MODE_UTF8;
    if (cp == PG_BIG5)
        return MOUT_MODE_BIG5;
    return 0;
}

int32_t build(char *buf, uint32_t capacity, uint32_t indent, int32_t language,
              const char *example_password)
{
    if (buf == nullptr || capacity == 0)
        return 0;
    buf[0] = '\0';
    const DescTexts *t = language == MOUT_LANG_CN       ? &kCn
                         : language == MOUT_LANG_EN     ? &kEn
                         : language == MOUT_LANG_CNT_HK ? &kTw
                                                        : nullptr;
    if (t == nullptr)
        return 0;
    if (indent > kMaxIndent)
        indent = kMaxIndent;
    char pad[kMaxIndent + 1];
    memset(pad, ' ', indent);
    pad[indent] = '\0';
    // The whole text is built in GB18030 (English is plain ASCII in it) and
    // then converted, and cut at a character boundary, for the process.
    char work[MOUT_HELP_BUF_SIZE];
    wv::TextOut out(work, sizeof work, PG_GB18030, wv::fit_bytes);
    out.printf("%s\n", t->title);
    out.printf("%s  %s: {<username>[/<password>] | /}[@<connect_identifier>][<option>] "
               "[<os_auth>]\n",
               pad, t->format);
    out.printf("%s  %s:\n", pad, t->parameters);
    out.printf("%s    <connect_identifier> ::= [<svc_name> | host[:port] | <unixsocket_file>]\n",
               pad);
    out.printf("%s    <option> ::= #{<extend_option>=<value>[,<extend_option>=<value>]...}\n", pad);
    out.printf("%s    <os_auth> ::= AS { SYSDBA | SYSSSO | SYSAUDITOR | USERS | AUTO }\n", pad);
    out.printf("%s  %s: SYSDBA/%s@192.168.1.64:5236\n", pad, t->example, example_password);
    out.printf("%s  ps. %s\n", pad, t->remark);
    mout_build_help_info_with_local(work, buf, capacity,
                                    language == MOUT_LANG_EN ? 0 : local_mode());
    return 0;
}

} // namespace

extern "C" {

int32_t utl_get_userid_desc_new(char *buf, uint32_t capacity, uint32_t indent, int32_t language)
{
    return build(buf, capacity, indent, language, "Vrkot_468");
}

int32_t utl_get_userid_desc(char *buf, uint32_t capacity, uint32_t indent, int32_t language)
{
    return build(buf, capacity, indent, language, "TORVEX");
}

} // extern "C"
