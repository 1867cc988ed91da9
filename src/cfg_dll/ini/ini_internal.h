// The value records' layout and the generated tables of the parameter module.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cfg_dll/ini/ini_slots.h"
#include "wv/ini.h"
#include "wv/os_mutex.h"

// Values kept in a record beside the parameter slots (no rows of their own).
struct ini_derived {
    uint32_t max_data_len;
    uint32_t page_free_size;
    uint32_t temp_dbs;
    uint32_t stack_usable; // bytes
    uint32_t global_version;
    uint32_t db_version;
    uint32_t pseg_version;
    int32_t sysinfo_applied;
    uint32_t ctl_word1; // the two control-file header words, kept for the host
    uint32_t ctl_level;
    void *cur_time;
    uint32_t commit_write_mode;
    uint32_t sql_trace_mask;
    uint32_t wpc_magic;
    uint32_t db_magic;
    uint32_t pmnt_magic;
    int32_t commit_wait;
    uint32_t dbg_show[4];
    uint16_t rs_cache_cnt;
    uint16_t rs_cache_len[33];
    uint16_t clt_cache_cnt;
    uint16_t clt_cache_len[32];
    char ini_path[257];
    char load_htable_text[512];
    ini_name_list load_htab;
    ini_name_list file_name_convert;
};

struct wvini_info {
    ini_slots p;
    ini_derived d;
    char pad[WVINI_INFO_SIZE - sizeof(ini_slots) - sizeof(ini_derived)];
};

static_assert(sizeof(wvini_info) == WVINI_INFO_SIZE, "value record is 81,856 bytes");
static_assert(offsetof(wvini_info, p.instance_name) == 0, "INSTANCE_NAME opens the record");

extern wvini_info global_ini_info;
extern wvini_info temp_ini_info;
extern wvini_info default_ini_info;

// Generated (ini_table.cpp).
struct ini_default_double {
    uint32_t index;
    double value;
};
struct ini_default_text {
    uint32_t index;
    const char *text;
};
enum { INI_TYPE_INT = 0, INI_TYPE_DOUBLE = 1, INI_TYPE_TEXT = 2 };
extern const uint8_t ini_para_type[WVINI_ROW_COUNT];
extern const uint32_t ini_slot_offset[WVINI_ROW_COUNT];
extern const uint32_t ini_default_int[WVINI_ROW_COUNT];
// Bytes of a text slot with its terminator; 0 for other rows and the growing texts.
extern const uint16_t ini_text_cap[WVINI_ROW_COUNT];
extern const ini_default_double ini_default_doubles[];
extern const size_t ini_default_double_count;
extern const ini_default_text ini_default_texts[];
extern const size_t ini_default_text_count;
extern const uint16_t ini_list_invisible[20];
extern const uint16_t ini_list_secini[15];
extern const uint16_t ini_list_xbox[4];
extern const uint16_t ini_list_tenant_forbid[64];
extern const uint16_t ini_list_tenant_forbid_wpc[4];
extern const uint16_t ini_list_hint[55];

// Slot of a row inside any record of the layout.
inline void *ini_slot(wvini_info *record, uint32_t index)
{
    return reinterpret_cast<char *>(record) + wvini_alter_array_1[index].offset;
}
inline const void *ini_slot(const wvini_info *record, uint32_t index)
{
    return reinterpret_cast<const char *>(record) + wvini_alter_array_1[index].offset;
}
// Setters store whole words while getters take no lock (WPC_MODE and
// WPC_TENANCY decide every getter's tenant rule): the word is read as one.
inline uint32_t ini_cur_u32(uint32_t index)
{
    return __atomic_load_n(static_cast<const uint32_t *>(wvini_alter_array_1[index].cur),
                           __ATOMIC_RELAXED);
}

bool ini_is_long_text(uint32_t index);
// The text of a row in a record: a growing text's current buffer, the
// LOAD_HTABLE list text, or the slot.
char *ini_record_str(wvini_info *record, uint32_t index);
// The tenant's node of a parameter (kind 2 current, 1 file); none until the
// session and tenant values exist.
const void *ini_tenant_value(sess_ctx *sess, uint32_t index, int32_t kind);

// The load sequence's mail-system step: the site record prepared, then
// wvmal.ini read and validated for this server.
void ini_mal_pre_init_step();
int32_t ini_mal_init_step(sess_ctx *sess);

// Makes the data layer's parameter reads answer from this store.
void ini_para_seam_install();

// A replaced growing-text buffer, freed by ini_clear_trash.
void ini_discard_buffer(char *buf);

// A fixed-size text slot of the values in force (ini_text_cap[index] > 0,
// not a growing text), read whole while writers run: a snapshot that stays
// unchanged until the trash is cleared.
char *ini_text_slot_read(uint32_t index);
// Writes len bytes and what tail says into that slot so that
// ini_text_slot_read never sees the text half written; nothing for a text
// that does not fit.
enum class ini_text_tail { none, terminator, zeros };
void ini_text_slot_write(uint32_t index, const char *text, size_t len, ini_text_tail tail);
// Where the reader's messages go (standard error and the event log); tests
// replace it to see them. level 0: standard error only.
extern void (*ini_reader_report)(int32_t level, const char *text);
extern int32_t global_sysinfo_load;

// Writes the system information page to the file and the mirror (when
// open), its checksum renewed when the page keeps one; -4548 on failure.
int32_t ini_sysinfo_write_both(int32_t handle, int32_t mirror_handle, uint8_t *page,
                               uint32_t page_size);

// The whole text of wv.ini from the file image (the caller holds the
// parameter lock); 0, or -503 when memory runs out.
#include <string>
int32_t ini_gen_text(std::string &out);

// The consistency message read without a store: -6006 when the bytes are
// malformed, 1 when a value would stop this member (out of range, of another
// type, or, when checking, different from its own), else 0.
int32_t ini_wpc_frame_check(const uint8_t *buf, uint32_t len, int32_t checking);

// Marks a row as one the file holds, as reading the file image does for a
// row found in the file, so that the next rewrite writes it (until the next
// read of the image clears the marks).
void ini_mark_row_in_file(uint32_t index);

namespace wv::ini
{
// Test seam: each buffer of the common reader, seen just before it is freed.
extern void (*g_reader_release_hook)(const void *p, size_t n);
} // namespace wv::ini
