// The call interface starts when the shared library is loaded and stops when
// it is unloaded or the process ends. This file is part of the shared library
// only: programs linked from the static archives start the interface
// themselves.
#include "wv/wpi.h"

namespace
{

class WPIInit
{
  public:
    WPIInit()
    {
        (void)wpi_init(); // always 0
    }
    ~WPIInit()
    {
        (void)wpi_deinit(); // does nothing after an explicit full shut-down
    }
    WPIInit(const WPIInit &) = delete;
    WPIInit &operator=(const WPIInit &) = delete;
};

WPIInit wvinit;

} // namespace
