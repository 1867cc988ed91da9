// A fixture that points the event log at a fresh temporary directory and
// restores every setting, hook and table afterwards.
#pragma once

#include <gtest/gtest.h>
#include <ctype.h>
#include <string.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv/elog.h"
#include "wv_test.h"

namespace elogtest
{

class ElogFixture : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Enables the log with program "prog", instance "INST", process 42 and
    // log path dir_ (whose "log" directory is created when make_log_dir).
    void enable(bool make_log_dir = true);
    // Name of the current monthly log file.
    std::string current_log() const;
    std::string read_log() const { return wvtest::read_file(current_log()); }
    std::vector<std::string> log_lines() const;
    // Makes dir_/work the working directory, so that "../log" is dir_/log;
    // the old one is restored after the test.
    void work_in_dir();

    wvtest::TempDir dir_;

  private:
    elog_var_t saved_var_;
    elog_hook_t saved_hook_;
    char saved_pp_[ELOG_PREFIX_SIZE];
    char saved_tp_[ELOG_PREFIX_SIZE];
    elog_err_t saved_err_;
    std::string old_cwd_;
};

// Splits text into lines without their newlines.
inline std::vector<std::string> split_lines(const std::string &text);
// The header of a line ends with two blanks after the thread text; the part
// after them.
inline std::string body_of(const std::string &line);
// Whole-text match of a pattern in which '#' stands for one decimal digit and
// '+' for one or more; every other character stands for itself.
inline bool digits_match(const std::string &text, const std::string &pattern);

inline void ElogFixture::SetUp()
{
    saved_var_ = global_elog_var;
    saved_hook_ = global_elog_hook;
    memcpy(saved_pp_, elog_process_name_prefix, sizeof(saved_pp_));
    memcpy(saved_tp_, elog_thread_name_prefix, sizeof(saved_tp_));
    saved_err_ = g_elog_err;
}

inline void ElogFixture::TearDown()
{
    if (!old_cwd_.empty()) {
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    elog_sys_destroy();
    global_elog_var = saved_var_;
    global_elog_hook = saved_hook_;
    memcpy(elog_process_name_prefix, saved_pp_, sizeof(saved_pp_));
    memcpy(elog_thread_name_prefix, saved_tp_, sizeof(saved_tp_));
    g_elog_err = saved_err_;
    for (elog_info_item_t &row : elog_info_arr)
        row.cn_in_use = row.tw_in_use = nullptr;
}

inline void ElogFixture::enable(bool make_log_dir)
{
    if (make_log_dir)
        mkdir(dir_.file("log").c_str(), 0755);
    strcpy(global_elog_var.program, "prog");
    strcpy(global_elog_var.inst_name, "INST");
    strcpy(global_elog_var.log_path, dir_.path().c_str());
    global_elog_var.process_number = 42;
    global_elog_var.single_file = 0;
    global_elog_var.enable = 1;
}

inline void ElogFixture::work_in_dir()
{
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
    old_cwd_ = buf;
    mkdir(dir_.file("work").c_str(), 0755);
    ASSERT_EQ(chdir(dir_.file("work").c_str()), 0);
}

inline std::string ElogFixture::current_log() const
{
    int32_t y, m;
    elog_time_now(&y, &m, nullptr, nullptr, nullptr, nullptr, nullptr);
    char name[ELOG_FILE_NAME_SIZE];
    elog_dll_gen_cur_file_name(name, y, m);
    return name;
}

inline std::vector<std::string> ElogFixture::log_lines() const
{
    return split_lines(read_log());
}

inline std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

inline std::string body_of(const std::string &line)
{
    size_t p = line.find("  ");
    return p == std::string::npos ? std::string() : line.substr(p + 2);
}

inline bool digits_match(const std::string &text, const std::string &pattern)
{
    size_t t = 0;
    for (char p : pattern) {
        if (p == '#' || p == '+') {
            if (t >= text.size() || !isdigit(static_cast<unsigned char>(text[t])))
                return false;
            t++;
            while (p == '+' && t < text.size() && isdigit(static_cast<unsigned char>(text[t])))
                t++;
        } else if (t >= text.size() || text[t++] != p) {
            return false;
        }
    }
    return t == text.size();
}

} // namespace elogtest
