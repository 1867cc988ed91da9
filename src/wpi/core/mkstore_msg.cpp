// The wallet's messages in three languages, and their output.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "wpi/core/mkstore.h"
#include "wv/wv_codepage.h"

// clang-format off
const mkstore_err_info mkstore_err_table[42] = {
    {-86500, 0, "未指定钱包位置。", "未指定錢包位置。", "No wallet location specified."},
    {-86501, 1, "无效的命令：%s", "無效的命令：%s", "Invalid command: %s"},
    {-86502, 1, "命令缺少参数：%s", "命令缺少參數：%s", "Missing arguments in the command: %s"},
    {-86503, 1, "无法创建目录。%s", "無法建立目錄。%s", "Unable to create directory.%s"},
    {-86504, 1, "%s (目录不存在)", "%s (目錄不存在)", "%s (No such directory)"},
    {-86505, 1, "%s (目录过长)", "%s (目錄過長)", "%s (Directory is too long)"},
    {-86506, 1, "%s (文件不存在)", "%s (檔案不存在)", "%s (No such file)"},
    {-86507, 1, "钱包已存在于：%s", "錢包已存在於：%s", "A wallet already exists at: %s"},
    {-86508, 0, "无效的口令：口令长度为[8, 48]，须由大写字母、小写字母、数字和特殊字符组合而成。",
     "無效的密碼：密碼長度為[8, 48]，須由大寫字母、小寫字母、數字和特殊字元組合而成。",
     "Invalid password: Passwords length [8, 48], and contain uppercase and lowercase characters "
     "combined with numbers and special characters."},
    {-86509, 0, "两次输入的口令不一致。", "兩次輸入的密碼不一致。", "Passwords did not match."},
    {-86510, 0, "请输入口令：", "請輸入密碼：", "Enter password:"},
    {-86511, 0, "请再次输入口令：", "請再次輸入密碼：", "Enter password again:"},
    {-86512, 0, "请输入钱包口令：", "請輸入錢包密碼：", "Enter wallet password:"},
    {-86513, 0, "内存不足", "記憶體不足", "Out of memory"},
    {-86514, 1, "%s (写文件失败)", "%s (寫入檔案失敗)", "%s (Failed to write file)"},
    {-86515, 1, "无法创建文件。%s", "無法建立檔案。%s", "Unable to create file.%s"},
    {-86516, 1, "无法打开文件。%s", "無法開啟檔案。%s", "Unable to open file.%s"},
    {-86517, 1, "无法删除文件。%s", "無法刪除檔案。%s", "Unable to delete file.%s"},
    {-86518, 1, "无法复制文件。%s", "無法複製檔案。%s", "Unable to copy file.%s"},
    {-86519, 1, "无法截断文件。%s", "無法截斷檔案。%s", "Unable to truncate file.%s"},
    {-86520, 0, "加密模块加载失败。", "加密模組載入失敗。", "Encryption module failed to load."},
    {-86521, 0, "生成摘要失败。", "產生摘要失敗。", "Failed to generate digest."},
    {-86522, 0, "校验摘要失败。", "校驗摘要失敗。", "Failed to check digest."},
    {-86523, 0, "加密失败。", "加密失敗。", "Failed to encrypt."},
    {-86524, 0, "解密失败。", "解密失敗。", "Failed to decrypt."},
    {-86525, 1, "命令中的参数无效：%s。", "命令中的參數無效：%s。", "Invalid arguments in the command: %s."},
    {-86526, 1, "请设置命令：%s。", "請設定命令：%s。", "Please set command: %s."},
    {-86527, 1, "重复的命令：%s。", "重複的命令：%s。", "Duplicate command: %s."},
    {-86528, 1, "无法关闭文件。%s", "無法關閉檔案。%s", "Unable to close file.%s"},
    {-86529, 1, "文件校验失败。", "檔案校驗失敗。", "Failed to check file."},
    {-86530, 0, "请检查加密模块。", "請檢查加密模組。", "Please check encryption module."},
    {-86531, 0, "钱包的MAC无效，钱包校验失败。", "錢包的MAC無效，錢包校驗失敗。",
     "Invalid MAC for Wallet. Wallet verification failed."},
    {-86532, 1, "凭证已存在：%s。", "憑證已存在：%s。", "Credential already exists: %s."},
    {-86533, 1, "凭证不存在：%s。", "憑證不存在：%s。", "Credential does not exist: %s."},
    {-86534, 1, "%s (只能在[-create]之前使用)", "%s (只能在[-create]之前使用)",
     "%s (Can only be used before [-create])"},
    {-86535, 1, "文件大小最大为64M。%s", "檔案大小最大為64M。%s", "File size up to 64M.%s"},
    {-86536, 0, "WV 安全存储条目：", "WV 安全儲存條目：", "WV Secret Store entries:"},
    {-86537, 1, "未找到该别名的条目：", "未找到該別名的條目：", "No entry found for the alias:"},
    {-86538, 0, "编码转换失败", "編碼轉換失敗", "Failed to convert coding"},
    {-86539, 0, "长度不匹配。", "長度不符。", "Lengths did not match."},
    {-86540, 1, "文件版本过高。版本：%s。", "檔案版本過高。版本：%s。", "File version too high. Version: %s."},
    {-86541, 0, "缺少口令。", "缺少密碼。", "Password missing."},
};
// clang-format on

const mkstore_err_info *mkstore_err_find(int32_t code)
{
    // The table lists codes from -86500 downward, one per row, so the highest code sits at index 0
    // and a code's row lies MKSTORE_CODE_LAST minus the code rows in: -86513 is 13 below -86500
    // and reads row 13. Codes outside the range give null rather than an index past either end of
    // the table.
    if (code < MKSTORE_CODE_FIRST || code > MKSTORE_CODE_LAST)
        return nullptr;
    return &mkstore_err_table[MKSTORE_CODE_LAST - code];
}

void mkstore_format_msg(int32_t language, int32_t code, const char *arg, int32_t with_prefix,
                        char *out, size_t size)
{
    // With no room at all, out is left untouched, not even terminated.
    if (size == 0)
        return;
    out[0] = '\0';
    // An unknown code leaves out as the empty string set just above.
    const mkstore_err_info *row = mkstore_err_find(code);
    if (row == nullptr)
        return;
    // Language 0 picks the first text and 2 the second; any other value, 1 included, picks the
    // English text.
    const char *text = language == 0 ? row->zh : language == 2 ? row->zht : row->en;
    size_t at = 0;
    if (with_prefix == 1) {
        // snprintf returns the length it wanted, not what fit, so at is clamped to the terminator.
        // With size 8, the prefix "mkstore-86500: " wants 15 bytes, at becomes 7, and the message
        // below gets one byte, just its terminator. A negative return leaves at 0, so the text is
        // written from the start.
        const int n = snprintf(out, size, "mkstore%d: ", code);
        at = n < 0 ? 0 : size_t(n) < size ? size_t(n) : size - 1;
    }
    // A row without an argument prints its text as it is: the text is never
    // taken as a format when the row has no %s.
    const char *a = arg != nullptr ? arg : "";
    // Only the first %s is replaced. A row marked as taking an argument whose text has no %s, such
    // as -86529, prints its text alone, and the argument is dropped.
    const char *mark = row->with_arg == 1 ? strstr(text, "%s") : nullptr;
    if (mark == nullptr)
        snprintf(out + at, size - at, "%s", text);
    else
        snprintf(out + at, size - at, "%.*s%s%s", int(mark - text), text, a, mark + 2);
}

namespace
{

void print_line(int32_t newline, const char *text)
{
    // Output goes to standard error. The newline is added only when newline is exactly 1, so
    // prompts can leave the cursor on their line.
    fprintf(stderr, "%s%s", text, newline == 1 ? "\n" : "");
}

void emit(mkstore_ctl_info *ctl, int32_t code, const char *arg, int32_t with_prefix,
          int32_t newline)
{
    // Nothing is formatted or printed unless report is exactly 1; callers still get the code back.
    if (ctl == nullptr || ctl->report != 1)
        return;
    // Messages longer than 1023 bytes are cut by the formatter.
    char text[1024];
    mkstore_format_msg(ctl->language, code, arg, with_prefix, text, sizeof text);
    // The texts are kept in UTF-8; a Chinese text goes to the terminal in its
    // code page: GB18030 (also for GBK), UTF-8 as is, else Big5.
    if (ctl->language != 1 && ctl->code_page != PG_UTF8) {
        char local[2048];
        int64_t used = 0;
        const int32_t id =
            ctl->code_page == PG_GBK || ctl->code_page == PG_GB18030 ? PG_GB18030 : PG_BIG5;
        // One byte of local is held back for the terminator written at used. If the conversion
        // fails, the UTF-8 text is printed below instead.
        if (wv_UtfToLocal(text, int64_t(strlen(text)), id, local, sizeof local - 1, nullptr,
                          nullptr, &used) == 0) {
            local[used] = '\0';
            print_line(newline, local);
            return;
        }
    }
    print_line(newline, text);
}

} // namespace

int32_t mkstore_set_errinfo(mkstore_ctl_info *ctl, int32_t code, const char *arg,
                            int32_t with_prefix, int32_t newline)
{
    // Returning the code lets a caller report and fail in one statement, as in return
    // mkstore_set_errinfo(...).
    emit(ctl, code, arg, with_prefix, newline);
    return code;
}

int32_t mkstore_report_error(mkstore_ctl_info *ctl, int32_t code, const char *arg)
{
    // Errors carry the mkstore prefix and end the line.
    return mkstore_set_errinfo(ctl, code, arg, 1, 1);
}

int32_t mkstore_report_info(mkstore_ctl_info *ctl, int32_t code, int32_t newline)
{
    // Info rows have no argument and no prefix. Passing newline 0 suits the password prompts,
    // which wait for input on the same line.
    return mkstore_set_errinfo(ctl, code, nullptr, 0, newline);
}
