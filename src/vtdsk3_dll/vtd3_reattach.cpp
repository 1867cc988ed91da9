// Reattachment of failed copies of the voting engine: a copy whose I/O has
// hung past the read time-out and a margin is marked failed; a failed copy
// that is idle is opened again, checked as a voting and a registry copy, and
// handed back to its slot (or queued as the slot's waiting handle while an
// old I/O is still out). The copies lock is held only around the looks at
// the slots; all disk I/O happens between them.
#include <string.h>

#include "vtdsk3_dll/vtd3_engine.h"
#include "wcr_dll/wcr_layout.h"
#include "wv/elog.h"
#include "wv/vtdsk3.h"
#include "wv/wcr.h"

namespace
{
constexpr uint32_t kMarginMs = 60000;
} // namespace

int32_t wcr3_wcrv_disk_auto_open(char *reopened_paths)
{
    vtd3_sys &v = *vtd3_sys_get();
    if (vtd3_sys_inited() == 0)
        return 0;
    uint32_t now = wv::wcr::tick_ms();
    // In 64 bits: a time-out near the top of the range must not wrap into a
    // short one and fail copies that are merely slow.
    uint64_t limit = static_cast<uint64_t>(v.read_timeout_ms) + kMarginMs;
    bool timed_out[VTD3_MAX_COPIES] = {};
    for (int i = 0; i < VTD3_MAX_COPIES; i++) {
        uint32_t t = __atomic_load_n(&v.io_start_tick[i], __ATOMIC_ACQUIRE);
        uint32_t d = now - t;
        timed_out[i] = t != 0 && d <= 0x7FFFFFFEu && d >= limit;
        if (timed_out[i])
            elog_report_ex(ELOG_WARNING,
                           "wcr3_wcrv_disk_auto_open nth:%d timeout, %u - %u >= %llu.", i, now, t,
                           static_cast<unsigned long long>(limit));
    }

    char cand[VTD3_MAX_COPIES][VTD3_PATH_SIZE] = {};
    bool wanted[VTD3_MAX_COPIES] = {};
    os_mutex2_enter(&v.copies_lock);
    for (uint16_t k = 0; k < v.n_copy; k++) {
        vtd3_io_obj &s = v.slots[k];
        int i = s.copy_index;
        if (i < 0 || i >= VTD3_MAX_COPIES)
            continue;
        if (s.n_in_flight != 0 && timed_out[i] && s.state == VTD3_WCRV_OK) {
            elog_report_ex(ELOG_WARNING,
                           "wcr3_wcrv_disk_auto_open set wcrv[%d]'s state to error, disk path: %s",
                           i, s.path);
            s.state = VTD3_WCRV_FAILED;
        }
        v.copy_counters[i]++;
        if (s.wait_handle == -1 && s.state == VTD3_WCRV_FAILED && !timed_out[i]) {
            elog_report_ex(ELOG_WARNING,
                           "wcr3_wcrv_disk_auto_open nth_copy:%d, state:%d, hdl_wait:0x%x, "
                           "ts_cnt:%d",
                           k, s.state, static_cast<unsigned>(s.wait_handle), v.copy_counters[i]);
            memcpy(cand[i], s.path, VTD3_PATH_SIZE);
            wanted[i] = true;
        }
    }
    os_mutex2_exit(&v.copies_lock);

    os_file_handle handles[VTD3_MAX_COPIES];
    uint32_t cfg[VTD3_MAX_COPIES] = {};
    uint16_t found_index[VTD3_MAX_COPIES] = {};
    for (int i = 0; i < VTD3_MAX_COPIES; i++) {
        handles[i] = -1;
        if (!wanted[i])
            continue;
        os_file_handle h = os_file_open_real(cand[i], 4, 0, __FILE__, __LINE__);
        if (h == -1)
            continue;
        int64_t off = 0;
        uint32_t version = 0, unit = 0, reg_cfg = 0, reg_version = 0;
        uint16_t reg_index = 0;
        if (vtdsk3_wcrv_check_and_get(1, &h, &off, &found_index[i], &cfg[i], &version, &unit) !=
            0) {
            os_file_close(h);
            elog_report_ex(ELOG_WARNING,
                           "wcr3_wcrv_disk_auto_open open wcrv disk[%s] check vtd failed", cand[i]);
            continue;
        }
        if (wcr3_wcrv_check_and_get(1, &h, &off, &reg_index, &reg_cfg, &reg_version, &unit, 0,
                                    nullptr) != 0) {
            os_file_close(h);
            elog_report_ex(ELOG_WARNING,
                           "wcr3_wcrv_disk_auto_open open wcrv disk[%s] check wcr failed", cand[i]);
            continue;
        }
        elog_report_ex(ELOG_WARNING, "wcr3_wcrv_disk_auto_open open wcrv disk[%s] success",
                       cand[i]);
        handles[i] = h;
    }

    int32_t count = 0;
    os_mutex2_enter(&v.copies_lock);
    for (int i = 0; i < VTD3_MAX_COPIES; i++) {
        // One disk, one vote: the disk must carry the copy index of the slot
        // it goes into, or a path now naming another copy's disk would be
        // counted twice.
        if (handles[i] == -1 || cfg[i] != v.set_counter || found_index[i] != i)
            continue;
        for (uint16_t k = 0; k < v.n_copy; k++) {
            vtd3_io_obj &s = v.slots[k];
            if (strcmp(s.path, cand[i]) != 0 || s.copy_index != i || s.state != VTD3_WCRV_FAILED ||
                s.wait_handle != -1)
                continue;
            if (s.handle == -1) {
                s.state = VTD3_WCRV_OK;
                s.handle = handles[i];
            } else {
                s.wait_handle = handles[i];
            }
            handles[i] = -1;
            if (reopened_paths != nullptr)
                memcpy(reopened_paths + static_cast<size_t>(count) * VTD3_PATH_SIZE, cand[i],
                       VTD3_PATH_SIZE);
            count++;
            break;
        }
    }
    os_mutex2_exit(&v.copies_lock);
    for (os_file_handle h : handles)
        if (h != -1)
            os_file_close(h);
    return count;
}
