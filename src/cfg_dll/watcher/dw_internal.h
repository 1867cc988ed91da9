// What the sources of the watcher configuration share: the console report,
// the group completion, and the watcher's view of the archive
// configuration: the destinations, their kinds and members, copied under
// the archive lock.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "wv/ini_other.h"
#include "wv/dw_cfg.h"
#include "wv/wv_base.h"

namespace wv::dw
{

// Standard error and, with log, the event log at ERROR.

enum class DestKind { Local, Realtime, Timely, Remote, Subscribe, Other };

struct ArchDest {
    DestKind kind = DestKind::Other;
    std::vector<std::string> members; // instance names
    std::string remote_inst;          // the instance a REMOTE destination names
};

struct ArchView {
    std::vector<ArchDest> dests;
    bool has(DestKind k) const
    {
        for (const ArchDest &d : dests) {
            if (d.kind == k)
                return true;
        }
        return false;
    }
};

// The archive configuration the instance's wv.ini switched on, taken under
// the archive lock and released; 0 or a negative code.
int32_t arch_view_take(ArchView &out);

// Steps of the completion after wv.ini was read: the mail-system sites and
// the archive view checked against the group, ports and hosts copied, the
// peers derived. 0 or a code.
int32_t complete_from(dw2_group_cfg *group, const ArchView &arch, uint32_t mpp_ini);
// The destinations and peers of a GLOBAL group.
int32_t set_tcp_conn_info(const ArchView &arch, dw2_group_cfg *group, uint32_t mpp_flag);
// The group's completion from its instance's wv.ini (and through it
// wvmal.ini and wvarch.ini).
int32_t complete_group(sess_ctx *sess, dw2_group_cfg *group);

} // namespace wv::dw
