// The watcher's view of the archive configuration. The archive module that
// reads wvarch.ini is not part of this build yet, so no destination can be
// known: a group whose completion needs them is refused with a clear text
// rather than completed as if the instance archived nowhere.
#include "cfg_dll/watcher/dw_internal.h"

namespace wv::dw
{

int32_t arch_view_take(ArchView &out)
{
    out.dests.clear();
    say(false, "The archive configuration (wvarch.ini) cannot be read: its module is not part of "
               "this build\n");
    return -104;
}

} // namespace wv::dw
