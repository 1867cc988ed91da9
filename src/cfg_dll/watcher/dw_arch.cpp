// The watcher's view of the archive configuration: the destinations with
// their kinds and members, copied while the archive lock is held, so that
// the checks and the peer list that follow never walk the list unlocked.
#include <string.h>

#include "cfg_dll/watcher/dw_internal.h"
#include "wv/arch_cfg.h"
#include "wv/dw_cfg.h"

namespace wv::dw
{

namespace
{

DestKind kind_of(uint16_t type)
{
    switch (type) {
    case ARCH_TYPE_LOCAL:
        return DestKind::Local;
    case ARCH_TYPE_REALTIME:
        return DestKind::Realtime;
    case ARCH_TYPE_TIMELY:
        return DestKind::Timely;
    case ARCH_TYPE_REMOTE:
        return DestKind::Remote;
    case ARCH_TYPE_SUBSCRIBE:
        return DestKind::Subscribe;
    default:
        return DestKind::Other;
    }
}

void copy_view(const arch_cfg_sys_t *sys, ArchView &out)
{
    out.dests.clear();
    for (const arch_cfg *r = sys->first; r != nullptr; r = r->next) {
        ArchDest d;
        d.kind = kind_of(r->arch_type);
        uint32_t n = r->inst_count < ARCH_MAX_INST ? r->inst_count : ARCH_MAX_INST;
        for (uint32_t i = 0; i < n; ++i)
            d.members.emplace_back(r->inst_names[i], strnlen(r->inst_names[i], ARCH_INST_NAME_LEN));
        // A REMOTE destination names the other node's instance in timer_name.
        if (d.kind == DestKind::Remote)
            d.remote_inst.assign(r->timer_name, strnlen(r->timer_name, ARCH_DEST_LEN));
        out.dests.push_back(std::move(d));
    }
}

} // namespace

int32_t arch_view_take(ArchView &out)
{
    arch_cfg_sys_t *sys = arch_cfg_sys_get();
    copy_view(sys, out);
    arch_cfg_sys_release();
    return 0;
}

} // namespace wv::dw

extern "C" int32_t dw2_set_tcp_conn_info(arch_cfg_sys_t *arch, dw2_group_cfg *group,
                                         uint32_t mpp_flag)
{
    wv::dw::ArchView view;
    wv::dw::copy_view(arch, view);
    return wv::dw::set_tcp_conn_info(view, group, mpp_flag);
}
