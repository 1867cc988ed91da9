/*
 * Checks the path helpers: trailing-separator cutting and adding, root and absolute-path tests for
 * '/' paths, the '+' and '$' prefixes and drive-letter forms, current-directory queries, splitting
 * into directory and name, parent lookups, syntax validation, joining, simplifying, separator
 * normalising, list decoding, suffix matching and file size. Most are tables run under
 * SCOPED_TRACE, with outputs prefilled with junk so a missing write shows. Tests that depend on
 * the working directory pair a wvtest::TempDir with InDir, which enters the directory for its
 * scope and returns afterwards. Several cases probe the 256-character limit with lengths of 255,
 * 256 and 257.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "wv/utl_path.h"
#include "wv/wv_ecode.h"
#include "wv_test.h"

namespace
{

// Runs a test body inside a directory and returns to the old one after.
class InDir
{
  public:
    // Saves the working directory before changing it; failures are reported as test failures, not
    // thrown.
    explicit InDir(const std::string &dir)
    {
        EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The destructor returns to the saved directory, so an ASSERT that leaves the test body early
    // still restores it.
    ~InDir() { EXPECT_EQ(chdir(old_), 0); }

  private:
    // 4096 bytes hold the saved directory; getcwd fails rather than truncating a longer one.
    char old_[4096];
};

TEST(UtlPathEnds, CutAndAddSeparator)
{
    struct Case {
        const char *in, *cut;
    };
    // Cut removes one trailing '/' or '\' but leaves a lone root, so "//" becomes "/" and "/"
    // stays.
    const Case cases[] = {{"/a/", "/a"}, {"/", "/"}, {"a\\", "a"},
                          {"ab", "ab"},  {"", ""},   {"//", "/"}};
    for (const Case &c : cases) {
        char p[16];
        strcpy(p, c.in);
        cut_path_end_dir(p);
        EXPECT_STREQ(p, c.cut) << c.in;
    }
    // A null path is ignored.
    cut_path_end_dir(nullptr);

    char p[300] = "/a";
    // Adding is idempotent: a path already ending in '/', and the root, are left as they are.
    EXPECT_EQ(add_path_end_dir(p), 1);
    EXPECT_STREQ(p, "/a/");
    EXPECT_EQ(add_path_end_dir(p), 1);
    EXPECT_STREQ(p, "/a/");
    strcpy(p, "/");
    EXPECT_EQ(add_path_end_dir(p), 1);
    EXPECT_STREQ(p, "/");
    // An empty path is left alone rather than made the root.
    p[0] = '\0';
    EXPECT_EQ(add_path_end_dir(p), 0);
    EXPECT_STREQ(p, "");
    // A 255-character path grows to 256; a 256-character one is refused and left unchanged, so 256
    // is the longest result.
    std::string s255(255, 'a'), s256(256, 'a');
    strcpy(p, s255.c_str());
    EXPECT_EQ(add_path_end_dir(p), 1);
    EXPECT_EQ(strlen(p), 256u);
    strcpy(p, s256.c_str());
    EXPECT_EQ(add_path_end_dir(p), 0);
    EXPECT_EQ(strlen(p), 256u);

    // Only '/' counts as root here, unlike is_root_dir, which also takes "+".
    EXPECT_EQ(path_is_root_dir("/"), 1);
    EXPECT_EQ(path_is_root_dir("+"), 0);
    EXPECT_EQ(path_is_root_dir(nullptr), 0);
}

TEST(UtlPathRoots, RootsAndAbsolutePaths)
{
    struct Case {
        const char *path;
        int32_t root, abs, unix_abs, win_abs, abs_ex;
    };
    // Roots are "/", "+" and "$/" but not "$". Absolute means a leading '/', '+' or '$' for
    // is_absolute_dir, only '/' for the Unix check, and a letter and ':' followed by the end or
    // '\' for the Windows check; the _ex form accepts either kind.
    const Case cases[] = {
        {"/", 1, 1, 1, 0, 1},     {"+", 1, 1, 0, 0, 1},   {"$/", 1, 1, 0, 0, 1},
        {"$", 0, 1, 0, 0, 1},     {"/a", 0, 1, 1, 0, 1},  {"+DATA", 0, 1, 0, 0, 1},
        {"a", 0, 0, 0, 0, 0},     {"", 0, 0, 0, 0, 0},    {"C:", 0, 0, 0, 1, 1},
        {"c:\\x", 0, 0, 0, 1, 1}, {"C:x", 0, 0, 0, 0, 0}, {"1:\\", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_root_dir(c.path), c.root);
        EXPECT_EQ(is_absolute_dir(c.path), c.abs);
        EXPECT_EQ(utl_is_absolute_unix_dir(c.path), c.unix_abs);
        EXPECT_EQ(utl_is_absolute_win_dir(c.path), c.win_abs);
        EXPECT_EQ(utl_is_absolute_dir_ex(c.path), c.abs_ex);
    }
    EXPECT_EQ(is_root_dir(nullptr), 0);
    EXPECT_EQ(is_absolute_dir(nullptr), 0);
    EXPECT_EQ(utl_is_absolute_dir_ex(nullptr), 0);

    char out[16];
    // One leading '/' or '+' is removed; a relative path is copied unchanged.
    EXPECT_EQ(utl_cut_path_root("/a/b", out), 1);
    EXPECT_STREQ(out, "a/b");
    EXPECT_EQ(utl_cut_path_root("+D", out), 1);
    EXPECT_STREQ(out, "D");
    EXPECT_EQ(utl_cut_path_root("a/b", out), 1);
    EXPECT_STREQ(out, "a/b");
}

TEST(UtlPathDir, CurrentDirectory)
{
    wvtest::TempDir tmp;
    // in is declared after tmp, so it is destroyed first and leaves the directory before tmp goes
    // away.
    InDir in(tmp.path());
    std::string want = tmp.path() + "/";
    // The wanted text is the directory plus '/', so the buffer needs want.size() + 1 bytes.
    std::vector<char> buf(want.size() + 1, 'x');
    // Room for the name and its NUL but not for the added '/'.
    EXPECT_EQ(get_current_dir(buf.data(), static_cast<uint32_t>(want.size())), 0);
    EXPECT_EQ(get_current_dir(buf.data(), static_cast<uint32_t>(buf.size())), 1);
    EXPECT_EQ(std::string(buf.data()), want);
    // get_current_exec_dir gives the same text here, and a negative size is refused.
    EXPECT_EQ(get_current_exec_dir(buf.data(), static_cast<int32_t>(buf.size())), 1);
    EXPECT_EQ(std::string(buf.data()), want);
    EXPECT_EQ(get_current_exec_dir(buf.data(), -1), 0);
    // 4 bytes cannot hold the temporary directory's path.
    EXPECT_EQ(get_current_dir(buf.data(), 4), 0);

    InDir root("/");
    char r[4];
    // At the root no second '/' is added, so "/" and its NUL fit in 2 bytes.
    EXPECT_EQ(get_current_dir(r, 2), 1);
    EXPECT_STREQ(r, "/");
}

TEST(UtlPathDir, DirectoryAndNameParts)
{
    char out[300];
    struct Case {
        const char *path, *dir, *name;
    };
    // The directory is everything before the last '/' or '\', whichever comes later; a leading '$'
    // or '+' counts as the separator and is kept, while a lone leading '/' is dropped, so "/a"
    // gives "".
    const Case cases[] = {
        {"/a", "", "a"},  {"/a/b", "/a", "b"},    {"a\\b/c", "a\\b", "c"}, {"a/b\\c", "a/b", "c"},
        {"$x", "$", "x"}, {"+DATA", "+", "DATA"}, {"/a/", "/a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(utl_cut_path_filename(c.path, out), 1);
        EXPECT_STREQ(out, c.dir);
        EXPECT_EQ(utl_cut_path(c.path, out), 1);
        EXPECT_STREQ(out, c.name);
    }
    // A null path returns 0 and leaves out empty.
    EXPECT_EQ(utl_cut_path_filename(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(utl_cut_path(nullptr, out), 0);
    EXPECT_STREQ(out, "");

    // A bare name lies in the working directory.
    wvtest::TempDir tmp;
    InDir in(tmp.path());
    // With no separator the directory is the working directory, without a trailing '/'.
    EXPECT_EQ(utl_cut_path_filename("file", out), 1);
    EXPECT_EQ(std::string(out), tmp.path());
    EXPECT_EQ(utl_cut_path("file", out), 1);
    EXPECT_STREQ(out, "file");
}

TEST(UtlPathDir, GetDirWithCapacity)
{
    char dst[300];
    // The length limit counts characters without the NUL: "/ab" fits in 3 but not 2.
    EXPECT_EQ(utl_path_get_dir("/ab/cd", dst, 3), 0);
    EXPECT_STREQ(dst, "/ab");
    EXPECT_EQ(utl_path_get_dir("/ab/cd", dst, 2), EC_STR_TRUNCATED);
    // A bare name is its own directory here.
    EXPECT_EQ(utl_path_get_dir("name", dst, 4), 0);
    EXPECT_STREQ(dst, "name");
    EXPECT_EQ(utl_path_get_dir("name", dst, 3), EC_STR_TRUNCATED);
    std::string s257(257, 'a');
    // Input of 257 characters is refused as truncated even with room to spare.
    EXPECT_EQ(utl_path_get_dir(s257.c_str(), dst, 299), EC_STR_TRUNCATED);
    // Nothing is written past dst_len + 1 bytes.
    char small[4];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(utl_path_get_dir("/abcd/e", small, 2), EC_STR_TRUNCATED);
    // On truncation the first byte is not written.
    EXPECT_EQ(small[0], 'x');
}

TEST(UtlPathDir, SplitFilePath)
{
    struct Case {
        const char *path;
        int32_t check, rc;
        const char *dir, *name;
    };
    // With checking on, a trailing separator and drive-letter forms fail; the root stays in dir
    // ("/a" gives "/"), a '+' name is all directory, and a bare name is all file name. Without
    // checking, "a/" splits into "a" and "", drive forms split after the colon or '\', and a
    // leading '\' is not taken as a separator.
    const Case cases[] = {
        {"/a/b", 1, 1, "/a", "b"},
        {"/a", 1, 1, "/", "a"},
        {"+DATA", 1, 1, "+DATA", ""},
        {"file", 1, 1, "", "file"},
        {"a/", 1, 0, "", ""},
        {"a/", 0, 1, "a", ""},
        {"C:\\x", 0, 1, "C:\\", "x"},
        {"C:x", 0, 1, "C:", "x"},
        {"C:\\x", 1, 0, "", ""},
        {"C:x", 1, 0, "", ""},
        {"\\x", 0, 1, "", "\\x"},
        {"", 0, 0, "", ""},
        {"/a/b/c.dbf", 1, 1, "/a/b", "c.dbf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " check " + std::to_string(c.check));
        char dir[300] = "junk", name[300] = "junk";
        EXPECT_EQ(split_file_path_with_valid_check(c.path, dir, name, c.check), c.rc);
        // dir and name are compared only on success.
        if (c.rc) {
            EXPECT_STREQ(dir, c.dir);
            EXPECT_STREQ(name, c.name);
        }
    }
    char dir[300], name[300];
    // split_file_path agrees with the checking form on these inputs and refuses null.
    EXPECT_EQ(split_file_path("/a/b", dir, name), 1);
    EXPECT_EQ(split_file_path("a/", dir, name), 0);
    EXPECT_EQ(split_file_path(nullptr, dir, name), 0);
}

TEST(UtlPathDir, ParentDirectory)
{
    struct Case {
        const char *src;
        int32_t count;
        const char *want;
    };
    // Each count removes one trailing component: "/opt/wv/bin/wvserver" by 2 gives "/opt/wv".
    // Removing the last component of "/a" leaves "", while "/", "+" and a bare name stay as they
    // are, and count 0 copies the path.
    const Case cases[] = {
        {"/a/b", 1, "/a"},   {"/a/b", 2, ""},
        {"+", 3, "+"},       {"/opt/wv/bin/wvserver", 2, "/opt/wv"},
        {"a\\b", 1, "a"},    {"name", 1, "name"},
        {"/a/b", 0, "/a/b"}, {"/", 1, "/"},
        {"/a", 1, ""},
    };
    for (const Case &c : cases) {
        char dst[300] = "junk";
        utl_get_parent_dir(c.src, c.count, dst);
        EXPECT_STREQ(dst, c.want) << c.src << " x" << c.count;
    }
}

TEST(UtlPathValid, PathnameRaw)
{
    struct Case {
        const char *path;
        int32_t check_last, want;
    };
    // '$' paths pass whatever follows, and '+' paths pass here too. Doubled separators, components
    // starting with '.' other than "." and "..", leading blanks, a middle component ending in a
    // blank, ';', '*', '\', control bytes and ':' fail anywhere; a trailing blank or '.', an empty
    // last component and device names such as com1.txt or Nul, in any case, fail only when
    // check_last is set.
    const Case cases[] = {
        {"/data/db1/file.dbf", 1, 1},
        {"$/anything;", 1, 1},
        {"+DATA/x", 1, 1},
        {"/data//x", 0, 0},
        {"/data/ x", 0, 0},
        {"/data/.x/y", 0, 0},
        {"/data/a;b", 0, 0},
        {"/data/x ", 1, 0},
        {"/data/x ", 0, 1},
        {"/dev/com1.txt", 1, 0},
        {"/x/Nul", 1, 0},
        {"/x/Nul", 0, 1},
        {"/x/NULL", 1, 1},
        {"/data/x.", 1, 0},
        {"/data/", 1, 0},
        {"/data/", 0, 1},
        {"../../a", 1, 1},
        {"./a", 1, 1},
        {"/a/../b", 1, 1},
        {"/a/.../b", 1, 0},
        {"/a b/c", 1, 1},
        {"/a /c", 1, 0},
        {"/a/b*", 1, 0},
        {"/a/b\\c", 1, 0},
        {"/a/\x01", 0, 0},
        {"/a/\xe4\xb8\xad", 1, 1},
        {"", 0, 0},
        {"a:b", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " check_last " + std::to_string(c.check_last));
        EXPECT_EQ(is_valid_pathname_raw(c.path, c.check_last), c.want);
    }
    // 256 characters in all is the longest name accepted.
    std::string s256 = "/" + std::string(255, 'a'), s257 = "/" + std::string(256, 'a');
    EXPECT_EQ(is_valid_pathname_raw(s256.c_str(), 1), 1);
    EXPECT_EQ(is_valid_pathname_raw(s257.c_str(), 1), 0);
    EXPECT_EQ(is_valid_pathname_raw(nullptr, 0), 0);

    // The empty string passes only with check_last off; the separator argument decides which of
    // '/' and '\' divides components.
    EXPECT_EQ(is_valid_raw_pathname("", 0, '/'), 1);
    EXPECT_EQ(is_valid_raw_pathname("", 1, '/'), 0);
    EXPECT_EQ(is_valid_raw_pathname("../../a", 1, '/'), 1);
    EXPECT_EQ(is_valid_raw_pathname("a\\b", 1, '\\'), 1);
    EXPECT_EQ(is_valid_raw_pathname("a/b", 1, '\\'), 0);
    // Storage prefixes are checked only by the wrapper that knows them.
    EXPECT_EQ(is_valid_raw_pathname("+DATA/x", 1, '/'), 1);
}

TEST(UtlPathValid, IdentifierCharacters)
{
    for (int c = 0; c < 256; c++) {
        // All bytes of 0x80 and up pass, as does printable ASCII except < > ? | : " * ' / and \;
        // control bytes and 0x7F fail.
        bool want = c >= 0x80 || (c >= 0x20 && c <= 0x7E && strchr("<>?|:\"*'/\\", c) == nullptr);
        EXPECT_EQ(is_id_char(static_cast<uint8_t>(c)), want ? 1 : 0) << c;
    }
}

TEST(UtlPathValid, UnixAndWindowsForms)
{
    EXPECT_EQ(utl_is_valid_unix_pathname("/a/b", 1), 1);
    EXPECT_EQ(utl_is_valid_unix_pathname("/a/b;c", 1), 1); // ';' is only refused for data files
    EXPECT_EQ(utl_is_valid_unix_pathname("", 0), 0);
    EXPECT_EQ(utl_is_valid_unix_pathname(nullptr, 0), 0);

    struct Case {
        const char *path;
        int32_t check_last, want;
    };
    // Drive letters must be letters; a bare "C:" and a trailing '\' pass only with check_last off;
    // a second ':', a '/', and reserved names like con fail.
    const Case cases[] = {
        {"C:\\a\\b.txt", 1, 1}, {"C:", 0, 1},      {"C:", 1, 0},    {"C:\\a\\con", 1, 0},
        {"1:\\a", 1, 0},        {"a\\b", 1, 1},    {"C:a:b", 1, 0}, {":", 0, 0},
        {"C:\\a/b", 1, 0},      {"C:\\a\\", 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utl_is_valid_win_pathname(c.path, c.check_last), c.want) << c.path;
}

TEST(UtlPathValid, AbsoluteParentAndSubDir)
{
    struct Case {
        const char *path;
        int32_t valid_abs, parent_ref;
    };
    // A parent reference is ".." as a whole component; "a..b" and "..b" are names.
    const Case cases[] = {
        {"/", 0, 0},    {"/..", 0, 1},    {"../..", 0, 1},  {"/a", 1, 0},
        {"a/..", 0, 1}, {"..", 0, 1},     {"a/../b", 1, 1}, {"../a", 1, 1},
        {"a..b", 1, 0}, {"/a/..b", 1, 0}, {"", 1, 0},       {"x", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_valid_absolute_path(c.path), c.valid_abs);
        EXPECT_EQ(utl_path_has_parent_ref(c.path), c.parent_ref);
    }
    EXPECT_EQ(is_valid_absolute_path(nullptr), 1);
    EXPECT_EQ(utl_path_has_parent_ref(nullptr), 0);

    struct Sub {
        const char *dir, *path;
        int32_t want;
    };
    // The path must lie strictly below dir at a component boundary: "/etc" itself, "/etc/",
    // "/etcx/a" and a path with ".." fail, while a trailing '/' on dir is allowed.
    const Sub subs[] = {
        {"/etc", "/etc/passwd", 1}, {"/etc/", "/etc/passwd", 1},  {"/etc", "/etc/", 0},
        {"/etc", "/etc/..", 0},     {"/etc", "/x/etc/passwd", 0}, {"/etc", "/etcx/a", 0},
        {"/etc", "/etc", 0},        {"/etc", "/etc/_", 1},
    };
    for (const Sub &s : subs) {
        EXPECT_EQ(utl_is_sub_dir(s.dir, static_cast<uint32_t>(strlen(s.dir)), s.path,
                                 static_cast<uint32_t>(strlen(s.path))),
                  s.want)
            << s.dir << " " << s.path;
    }
    // A dir of 256 characters, a path length of 257 and a dir length of 0 are refused.
    std::string d256(256, 'a');
    EXPECT_EQ(utl_is_sub_dir(d256.c_str(), 256, "aaa/x", 5), 0);
    EXPECT_EQ(utl_is_sub_dir("/a", 2, "/a/b", 257), 0);
    EXPECT_EQ(utl_is_sub_dir("/a", 0, "/a/b", 4), 0);
}

TEST(UtlPathRewrite, Append)
{
    struct Case {
        const char *base, *rel;
        int32_t rc;
        const char *want;
    };
    // ".." components climb the base, and climbing above "/" or above a relative base's first
    // component fails; "." is skipped, an absolute rel replaces the base, and a lone ".." is
    // appended as text, giving "/a/..".
    const Case cases[] = {
        {"/a/b/", "../c", 0, "/a/c"},
        {"/a", "../../c", EC_INVALID_FILE_NAME, nullptr},
        {"/a", "./../c", 0, "/c"},
        {"/a", "/x/y", 0, "/x/y"},
        {"/a", ".x/y", 0, "/a/.x/y"},
        {"/a/b", "c", 0, "/a/b/c"},
        {"/", "c", 0, "/c"},
        {"a/b", "../c", 0, "a/c"},
        {"a", "../c", EC_INVALID_FILE_NAME, nullptr},
        {"/a", "..", 0, "/a/.."},
        {"", "c", 0, "c"},
        {"/a/b", "././c", 0, "/a/b/c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.rel);
        char out[300] = "junk";
        EXPECT_EQ(utl_fil_path_append(c.base, c.rel, out), c.rc);
        if (c.want != nullptr) {
            EXPECT_STREQ(out, c.want);
        }
    }
    char out[300];
    // The low-level form takes the separator, here '\', and keeps the drive prefix.
    EXPECT_EQ(utl_fil_path_append_low("C:\\a\\b", "..\\c", '\\', out), 0);
    EXPECT_STREQ(out, "C:\\a\\c");

    // The joined name stays within 256 characters.
    std::string base = "/" + std::string(200, 'b');
    // The 201-character base plus '/' plus 54 characters is exactly 256; 55 is one too many.
    std::string rel54(54, 'r'), rel55(55, 'r');
    EXPECT_EQ(utl_fil_path_append(base.c_str(), rel54.c_str(), out), 0);
    EXPECT_EQ(strlen(out), 256u);
    EXPECT_EQ(utl_fil_path_append(base.c_str(), rel55.c_str(), out), EC_INVALID_FILE_NAME);
    // An absolute rel or a base of 257 characters is refused.
    std::string abs257 = "/" + std::string(256, 'x');
    EXPECT_EQ(utl_fil_path_append("/a", abs257.c_str(), out), EC_INVALID_FILE_NAME);
    std::string base257 = "/" + std::string(256, 'x');
    EXPECT_EQ(utl_fil_path_append(base257.c_str(), "a", out), EC_INVALID_FILE_NAME);
}

TEST(UtlPathRewrite, Simplify)
{
    struct Case {
        const char *in;
        int32_t len;
        const char *out;
    };
    // The result begins with '/' and drops empty and "." components and any trailing '/'; ".."
    // removes the previous component and does nothing at the root, which simplifies to "". The
    // return value is the result's length.
    const Case cases[] = {
        {"/a/b/c/../../d", 4, "/a/d"},
        {"a/b", 4, "/a/b"},
        {"a//b/./c/", 6, "/a/b/c"},
        {"/", 0, ""},
        {"/..", 0, ""},
        {"../a", 2, "/a"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        char p[300];
        strcpy(p, c.in);
        EXPECT_EQ(utl_get_simplified_path(p), c.len) << c.in;
        EXPECT_STREQ(p, c.out) << c.in;
    }
    // A result over 256 characters is refused and the path left as it was.
    std::string big = std::string(150, 'a') + "/" + std::string(150, 'b');
    std::vector<char> p(big.begin(), big.end());
    p.push_back('\0');
    // "/" plus 150 + 1 + 150 characters makes a 302-character result.
    EXPECT_EQ(utl_get_simplified_path(p.data()), -1);
    EXPECT_EQ(std::string(p.data()), big);
    // Components removed later do not count against the limit.
    std::string shrink = std::string(150, 'a') + "/../" + std::string(100, 'b');
    p.assign(shrink.begin(), shrink.end());
    p.push_back('\0');
    // The result is '/' and the 100 'b's, 101 characters.
    EXPECT_EQ(utl_get_simplified_path(p.data()), 101);
}

TEST(UtlPathRewrite, SeparatorNormalising)
{
    struct Case {
        const char *in, *out;
    };
    const Case cases[] = {
        {"C:/a//b/", "C:\\a\\b"},
        {"\\a\\\\b", "/a/b"},
        {"$//x", "$/x"},
        {"+DATA\\\\f", "+DATA/f"},
        {"/", "/"},
        {"a", "a"},
        {"C:", "C:"},
        {"C:\\", "C:"},
        {"//a//", "/a"},
    };
    for (const Case &c : cases) {
        char p[300];
        strcpy(p, c.in);
        EXPECT_EQ(utl_file_path_dirchar_covert(p), 1) << c.in;
        EXPECT_STREQ(p, c.out) << c.in;
    }
    // Empty, null and 257-character paths return 0.
    char empty[1] = "";
    EXPECT_EQ(utl_file_path_dirchar_covert(empty), 0);
    EXPECT_EQ(utl_file_path_dirchar_covert(nullptr), 0);
    std::string s257(257, 'a');
    EXPECT_EQ(utl_file_path_dirchar_covert(s257.data()), 0);
}

TEST(UtlPathRewrite, ListDecode)
{
    // Entries are written one per UTL_PATH_BUF_SIZE-byte row, which is why entries[1] holds the
    // second.
    char entries[8][UTL_PATH_BUF_SIZE];
    uint32_t count = 99;
    char l1[] = " /a , /b ";
    // Blanks before each entry are skipped, but only the end of the whole list is trimmed, so the
    // first entry keeps its blank before the comma.
    EXPECT_EQ(utl_path_arg_decode(l1, ',', 2, 0, &count, entries[0]), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(entries[0], "/a ");
    EXPECT_STREQ(entries[1], "/b");

    struct Case {
        const char *list;
        uint32_t max;
        int32_t exact, rc;
        uint32_t count;
    };
    // More entries than max fail with count 0; a trailing separator is fine only while a slot
    // remains for it, and its empty entry is not counted. exact demands exactly max entries. A
    // list of blanks yields none, and an empty middle entry counts.
    const Case cases[] = {
        {"/a,/b,/c", 2, 0, EC_PARAM_VALUE_MISMATCH, 0},
        {"/a,/b,", 3, 0, 0, 2},
        {"/a,/b,", 2, 0, EC_PARAM_VALUE_MISMATCH, 0}, // a separator after the last slot
        {"/a,/b, ", 2, 0, EC_PARAM_VALUE_MISMATCH, 0},
        {"/a,/b", 3, 1, EC_PARAM_VALUE_MISMATCH, 0},
        {"/a,/b", 2, 1, 0, 2},
        {"\t\n", 3, 0, 0, 0},
        {"/a,,/b", 3, 0, 0, 3},
        {"/a", 0, 0, EC_PARAM_VALUE_MISMATCH, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        std::string l(c.list);
        count = 99;
        EXPECT_EQ(utl_path_arg_decode(l.data(), ',', c.max, c.exact, &count, entries[0]), c.rc);
        EXPECT_EQ(count, c.count);
    }
    // An entry of 256 characters fits; 257 fails with EC_INVALID_PROC_PARAM and count 0.
    std::string longest = std::string(256, 'x') + ",/b";
    EXPECT_EQ(utl_path_arg_decode(longest.data(), ',', 2, 0, &count, entries[0]), 0);
    EXPECT_EQ(strlen(entries[0]), 256u);
    std::string too_long = "/b," + std::string(257, 'x');
    EXPECT_EQ(utl_path_arg_decode(too_long.data(), ',', 2, 0, &count, entries[0]),
              EC_INVALID_PROC_PARAM);
    EXPECT_EQ(count, 0u);
}

TEST(UtlPathFile, PostfixAndSize)
{
    // Matching is case-sensitive; an empty suffix matches and a name shorter than the suffix does
    // not.
    EXPECT_EQ(utl_judge_file_postfix_name("a.log", ".log"), 1);
    EXPECT_EQ(utl_judge_file_postfix_name("a.log", ""), 1);
    EXPECT_EQ(utl_judge_file_postfix_name("g", ".log"), 0);
    EXPECT_EQ(utl_judge_file_postfix_name("a.LOG", ".log"), 0);

    wvtest::TempDir tmp;
    ASSERT_TRUE(wvtest::write_file(tmp.file("f"), std::string(1234, 'z')));
    // A missing file and a null name both give -1.
    EXPECT_EQ(utl_get_file_size(tmp.file("f").c_str()), 1234);
    EXPECT_EQ(utl_get_file_size(tmp.file("missing").c_str()), -1);
    EXPECT_EQ(utl_get_file_size(nullptr), -1);
}

} // namespace
