// Files of the event log besides its lines: the trace, the dumps, the names
// of the instance's log files and their list.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pub/elog/elog_internal.h"
#include "base/chars.h"
#include "wv/utl_str.h"
#include "wv/wv_ecode.h"

using namespace wv::elog;

namespace
{

// Writes the dump into {log path}/log/name, replacing the file.
void dump_to_log_dir(const char *name, const void *data, uint32_t length)
{
    if (name == nullptr || (data == nullptr && length > 0))
        return;
    char path[ELOG_FILE_NAME_SIZE + ELOG_FILE_NAME_SIZE];
    int n = snprintf(path, sizeof(path), "%s/log/%s", global_elog_var.log_path, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path))
        return;
    int fd = open_replace(path);
    if (fd < 0)
        return;
    bool whole = write_whole(fd, data, length);
    close(fd);
    // A dump cut short (a full disk, a file-size limit) would be read as the
    // whole record: none is left instead.
    if (!whole)
        unlink(path);
}

bool digits_at(const char *p, const char *end, size_t n)
{
    if (static_cast<size_t>(end - p) < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!wv::is_digit(p[i]))
            return false;
    return true;
}

// The part between the instance name and ".log" (or a copy number):
// nothing, _YYYYMM, _YYYYMMDD, _YYYYMMDD_HH or _YYYYMMDD_HH_MM.
bool stamp_ok(const char *rest, const char *end)
{
    size_t len = static_cast<size_t>(end - rest);
    if (len == 0)
        return true;
    if (rest[0] != '_')
        return false;
    if (len == 7)
        return digits_at(rest + 1, end, 6);
    if (len < 9 || !digits_at(rest + 1, end, 8))
        return false;
    const char *p = rest + 9;
    for (int part = 0; part < 2 && p < end; part++) {
        if (end - p < 3 || p[0] != '_' || !digits_at(p + 1, end, 2))
            return false;
        p += 3;
    }
    return p == end;
}

} // namespace

extern "C" {

/* ---- Trace and dumps ---- */

void elog_report_trc(int32_t print, const char *fmt, va_list args)
{
    if (!enabled() || fmt == nullptr)
        return;
    Clock c = clock_now();
    int64_t tid = elog_thread_self_id();
    char msg[ELOG_EXPAND_SIZE];
    size_t mlen = expand_message(msg, fmt, args, print);

    char line[ELOG_LINE_SIZE];
    int h = snprintf(line, sizeof(line), "[%04d-%02d-%02d %02d:%02d:%02d.%03d](P%u:T%lld)  ",
                     c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec,
                     global_elog_var.process_number, static_cast<long long>(tid));
    size_t pos = end_line(line, static_cast<size_t>(h), msg, mlen);

    char name[ELOG_FILE_NAME_SIZE];
    char tail[32];
    snprintf(tail, sizeof(tail), "_%04d%02d.trc", c.year, c.month);
    instance_file_name(name, tail);
    char fallback[ELOG_FILE_NAME_SIZE];
    instance_file_name(fallback, "_00.trc");
    int fd = open_log_file(name, ELOG_PATH_TRC, fallback);
    if (fd < 0)
        return;
    // As for the log's lines: a trace line that cannot be written has nowhere
    // else to go.
    (void)write_whole(fd, line, pos);
    close(fd);
}

void elog_report_binary(const void *data, uint32_t length, char *name_out)
{
    if (!enabled() || (data == nullptr && length > 0))
        return;
    Clock c = clock_now();
    char name[ELOG_BIN_NAME_SIZE];
    snprintf(name, sizeof(name), "../log/wv_BINARY_%d%02d%02d%02d%02d%02d%02d.log", c.year, c.month,
             c.day, c.hour, c.minute, c.second, c.msec);
    int fd = open_append(name);
    if (fd < 0) {
        if (global_elog_hook.dir_create != nullptr)
            global_elog_hook.dir_create("../log");
        fd = open_append(name);
        if (fd < 0)
            return;
    }
    // The name is handed out only for data written whole; otherwise the bytes
    // this call appended are taken off again (the file is removed when it held
    // nothing before), so that no cut record stays behind under that name.
    struct stat st;
    off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    bool whole = write_whole(fd, data, length);
    if (!whole && before > 0 && ftruncate(fd, before) != 0) {
        // The cut bytes stay, but their name is still not handed out.
    }
    close(fd);
    if (!whole) {
        if (before == 0)
            unlink(name);
        return;
    }
    if (name_out != nullptr)
        strcpy(name_out, name);
}

void elog_dump_data(const char *name, const void *data, uint32_t length)
{
    dump_to_log_dir(name, data, length);
}

void elog_report_validate_page_error(uint64_t id1, uint64_t id2, uint32_t id3, uint32_t id4,
                                     const void *data, uint32_t length)
{
    Clock c = clock_now();
    char name[160];
    snprintf(name, sizeof(name), "%04d%02d%02d%02d%02d%02d%06d_%llu_%llu_%u_%u", c.year, c.month,
             c.day, c.hour, c.minute, c.second, c.msec, static_cast<unsigned long long>(id1),
             static_cast<unsigned long long>(id2), id3, id4);
    dump_to_log_dir(name, data, length);
}

void elog_report_read_extra_validate_error(void *, uint32_t a, uint64_t b, uint64_t c_id,
                                           uint32_t d, uint64_t e, const void *data,
                                           uint32_t length)
{
    Clock c = clock_now();
    char name[200];
    snprintf(name, sizeof(name), "%04d%02d%02d%02d%02d%02d%06d_extra_chk(%u,%llu)%llu_(%u,%llu)",
             c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec, a,
             static_cast<unsigned long long>(b), static_cast<unsigned long long>(c_id), d,
             static_cast<unsigned long long>(e));
    dump_to_log_dir(name, data, length);
}

/* ---- Names and list of the instance's files ---- */

void elog_dll_gen_file_name(char *out, int32_t year, int32_t month, int32_t day, int32_t hour,
                            int32_t minute)
{
    if (out == nullptr)
        return;
    char tail[80];
    size_t t = 0;
    if (year != -1 && month != -1)
        t += static_cast<size_t>(snprintf(tail + t, sizeof(tail) - t, "_%04d%02d", year, month));
    if (day != -1)
        t += static_cast<size_t>(snprintf(tail + t, sizeof(tail) - t, "%02d", day));
    if (hour != -1)
        t += static_cast<size_t>(snprintf(tail + t, sizeof(tail) - t, "_%02d", hour));
    if (minute != -1)
        t += static_cast<size_t>(snprintf(tail + t, sizeof(tail) - t, "_%02d", minute));
    snprintf(tail + t, sizeof(tail) - t, ".log");
    instance_file_name(out, tail);
}

void elog_dll_gen_cur_file_name(char *out, int32_t year, int32_t month)
{
    if (global_elog_var.single_file != 0)
        year = month = -1;
    elog_dll_gen_file_name(out, year, month, -1, -1, -1);
}

int32_t elog_file_check_inst_name(const char *name)
{
    if (name == nullptr)
        return 0;
    size_t len = strlen(name);
    if (len < 7 || strcasecmp(name + len - 4, ".log") != 0 || strncasecmp(name, "wv_", 3) != 0)
        return 0;
    const char *inst = global_elog_var.inst_name;
    if (inst[0] == '\0' || strstr(name, inst) != name + 3)
        return 0;
    const char *rest = name + 3 + strlen(inst);
    const char *end = name + len - 4;
    const char *open = strchr(rest, '(');
    if (open != nullptr && strchr(rest, ')') != nullptr)
        end = open;
    if (end < rest)
        return 0;
    return stamp_ok(rest, end) ? 1 : 0;
}

int32_t elog_file_lst_build(elog_file_lst_t *list)
{
    if (list == nullptr)
        return EC_INVALID_PROC_PARAM;
    *list = elog_file_lst_t{};
    char dir_name[ELOG_FILE_NAME_SIZE];
    snprintf(dir_name, sizeof(dir_name), "%s/log", global_elog_var.log_path);
    DIR *dir = opendir(dir_name);
    if (dir == nullptr)
        return 0;
    int32_t rc = EC_SUCCESS;
    while (struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0 ||
            !elog_file_check_inst_name(ent->d_name))
            continue;
        char full[ELOG_FILE_PATH_SIZE];
        int n = snprintf(full, sizeof(full), "%s/%s", dir_name, ent->d_name);
        // A full path that does not fit the node's field would name another
        // file once cut; such an entry is left out of the list.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(full))
            continue;
        auto *node = static_cast<elog_file_node_t *>(malloc(sizeof(elog_file_node_t)));
        if (node == nullptr) {
            rc = EC_OUT_OF_MEMORY;
            break;
        }
        memcpy(node->path, full, static_cast<size_t>(n) + 1);
        node->next = nullptr;
        node->prev = list->last;
        (list->last != nullptr ? list->last->next : list->first) = node;
        list->last = node;
        list->count++;
    }
    int32_t closed = closedir(dir);
    return rc != EC_SUCCESS ? rc : closed;
}

void elog_file_lst_free(elog_file_lst_t *list)
{
    if (list == nullptr)
        return;
    elog_file_node_t *node = list->first;
    while (node != nullptr) {
        elog_file_node_t *next = node->next;
        free(node);
        node = next;
    }
    *list = elog_file_lst_t{};
}

} // extern "C"
