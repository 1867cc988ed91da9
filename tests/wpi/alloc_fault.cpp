/*
 * Intercepts the call interface's di_malloc and di_free and the operating-system layer's os_malloc
 * through link-time wrapping, and forwards each call to the real function unless an armed rule
 * makes it return null. The allocfault functions only write the atomic settings in the anonymous
 * namespace, and the wrappers read them on every call. A di_malloc can fail by its position among
 * the allocations of one source file or by its overall count. After a successful allocation it can
 * also be filled with a byte, and it may first run a hook.
 */
#include "alloc_fault.h"

#include <string.h>

#include <atomic>

#include "wv/wpi_mem_track.h"

extern "C" void *__real_di_malloc(wpi_mem_mgmt_t *mgmt, int64_t size, const char *file,
                                  int32_t line);

extern "C" void *__real_os_malloc(uint64_t n);
extern "C" void __real_di_free(wpi_mem_mgmt_t *mgmt, void *p);

namespace
{
std::atomic<int> g_os_fail_at{-1};
std::atomic<int> g_os_seen{0};
std::atomic<int> g_fail_at{-1};
std::atomic<bool> g_sticky{false};
std::atomic<int> g_seen{0};
// Failures aimed at the allocations of one source file.
std::atomic<const char *> g_file{nullptr};
std::atomic<int> g_file_at{-1};
std::atomic<int> g_file_seen{0};
std::atomic<void (*)(void *)> g_hook{nullptr};
std::atomic<void *> g_hook_arg{nullptr};
// -1 means no fill; any other value is handed to memset as the byte.
std::atomic<int> g_fill{-1};
std::atomic<void (*)(void *, void *)> g_free_hook{nullptr};
std::atomic<void *> g_free_hook_arg{nullptr};

// True when the path ends in suffix; a null path never matches. For "src/wpi/desc.c" and "desc.c",
// n is 14 and m is 6, so the compare starts at offset 8.
bool from_file(const char *file, const char *suffix)
{
    if (file == nullptr)
        return false;
    const size_t n = strlen(file), m = strlen(suffix);
    return n >= m && strcmp(file + n - m, suffix) == 0;
}
} // namespace

extern "C" void *__wrap_di_malloc(wpi_mem_mgmt_t *mgmt, int64_t size, const char *file,
                                  int32_t line)
{
    // The hook runs before any failure rule, so it also sees allocations that are then made to
    // fail.
    if (void (*hook)(void *) = g_hook.load())
        hook(g_hook_arg.load());
    // The file-aimed check runs first and returns before g_seen moves, so seen() does not count a
    // file-aimed failure. Its own counter advances only for allocations from the aimed file,
    // because the && stops early.
    const char *aim = g_file.load();
    if (aim != nullptr && from_file(file, aim) && g_file_seen.fetch_add(1) == g_file_at.load())
        return nullptr;
    int k = g_seen.fetch_add(1);
    int at = g_fail_at.load();
    // With at 2, allocation 2 fails; with sticky set, 3, 4 and every later one fail too. A
    // negative at never fails.
    if (at >= 0 && (k == at || (g_sticky.load() && k > at))) {
        return nullptr;
    }
    void *p = __real_di_malloc(mgmt, size, file, line);
    // Only allocations that succeed are filled, over the full requested size.
    const int byte = g_fill.load();
    if (p != nullptr && byte >= 0)
        memset(p, byte, static_cast<size_t>(size));
    return p;
}

extern "C" void __wrap_di_free(wpi_mem_mgmt_t *mgmt, void *p)
{
    // The hook runs before the real free, while the block can still be read.
    if (void (*hook)(void *, void *) = g_free_hook.load(); hook != nullptr && p != nullptr)
        hook(p, g_free_hook_arg.load());
    __real_di_free(mgmt, p);
}

extern "C" void *__wrap_os_malloc(uint64_t n)
{
    const int at = g_os_fail_at.load();
    // The counter advances only while a rule is armed, so os_seen stays put after os_fail_at(-1).
    if (at >= 0 && g_os_seen.fetch_add(1) == at)
        return nullptr;
    return __real_os_malloc(n);
}

namespace allocfault
{

void os_fail_at(int n)
{
    // The count is reset before the target is written, so the new target is compared against a
    // count that starts at 0.
    g_os_seen = 0;
    g_os_fail_at = n;
}

int os_seen()
{
    return g_os_seen.load();
}

void fail_at(int n, bool sticky)
{
    // Same order as os_fail_at: sticky and the count first, the target last.
    g_sticky = sticky;
    g_seen = 0;
    g_fail_at = n;
}

void fail_from(const char *file, int n)
{
    g_file_seen = 0;
    g_file_at = n;
    // g_file is written last. The wrapper checks it first, so a file rule goes live only once its
    // count and target are set.
    g_file = file;
}

// Leaves the os_malloc rule, both hooks and the fill byte as they are.
void disarm()
{
    g_file = nullptr;
    g_file_at = -1;
    g_file_seen = 0;
    g_fail_at = -1;
    g_sticky = false;
    g_seen = 0;
}

void on_alloc(void (*fn)(void *), void *arg)
{
    // The argument is stored before the function, so a hook that becomes visible finds its own
    // argument.
    g_hook_arg = arg;
    g_hook = fn;
}

void fill(int byte)
{
    g_fill = byte;
}

void on_free(void (*fn)(void *p, void *arg), void *arg)
{
    // Same order as on_alloc: the argument first, then the function.
    g_free_hook_arg = arg;
    g_free_hook = fn;
}

int seen()
{
    return g_seen.load();
}

} // namespace allocfault
