// A clean parameter store for each test: the three records zeroed, the lists
// kept beside them emptied and every grown text buffer freed.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include "cfg_dll/ini/ini_internal.h"
#include "wv/ini.h"
#include "wv/os_mem.h"

// SetUp and TearDown both reset, so each test starts from a zeroed store and leaves one behind.
class IniStore : public ::testing::Test
{
  public:
    static void reset()
    {
        // The hash tables, lists and exclude list are torn down before the records are zeroed;
        // once memset clears their pointers they could no longer be freed.
        ini_load_htab_destroy(&global_ini_info);
        ini_load_htab_destroy(&temp_ini_info);
        ini_file_name_convert_lst_destroy(&global_ini_info.d.file_name_convert);
        ini_file_name_convert_lst_destroy(&temp_ini_info.d.file_name_convert);
        ini_get_exclude_db_name_deinit();
        for (wvini_info *r : {&global_ini_info, &temp_ini_info}) {
            for (uint32_t i :
                 {WVINI_IDX_RS_CACHE_TABLES, WVINI_IDX_CLT_CACHE_TABLES, WVINI_IDX_LOAD_TABLE,
                  WVINI_IDX_LOAD_HTABLE, WVINI_IDX_DB_FILE_NAME_CONVERT}) {
                // A text slot holds a pointer; one that points inside the record is its built-in
                // buffer, and only grown buffers outside the record are freed.
                char *p = *static_cast<char **>(ini_slot(r, i));
                if (p != nullptr && !inside(r, p)) {
                    os_free(p);
                }
            }
        }
        // Retired buffers go too, so nothing a previous test handed out survives.
        ini_clear_trash();
        memset(&global_ini_info, 0, sizeof global_ini_info);
        memset(&temp_ini_info, 0, sizeof temp_ini_info);
        memset(&default_ini_info, 0, sizeof default_ini_info);
        ini_mutex_create();
    }

  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static bool inside(const wvini_info *r, const char *p)
    {
        const char *lo = reinterpret_cast<const char *>(r);
        // True only when p lies within r's own bytes, the range from r up to r plus
        // sizeof(wvini_info).
        return p >= lo && p < lo + sizeof(wvini_info);
    }
    static void set(uint32_t index, uint32_t v)
    {
        ini_set_ini_info_value(&global_ini_info, index, v);
    }
    static char *long_buf(wvini_info *r, uint32_t index)
    {
        return *static_cast<char **>(ini_slot(r, index));
    }
};

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv_test.h"

// A directory the reader accepts: it refuses paths in the system's temporary
// directories, wherever the tree lies.
inline std::string fixture_root()
{
    return wvtest::dir_outside_tmp(ini_path_is_os_tmpdir);
}

// A scratch directory outside the system temporary directories, removed with everything in it when
// the object is destroyed.
class BuildDir
{
  public:
    BuildDir()
    {
        const std::string dir = fixture_root();
        static int serial = 0;
        // The process id and the counter keep directories from clashing across parallel test
        // processes and across BuildDir objects in one process.
        path_ = dir + "/ini-fixture-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        mkdir(path_.c_str(), 0755);
    }
    ~BuildDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) {
            ADD_FAILURE() << "cannot remove " << path_;
        }
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
