/*
 * A small C program over the library, in the part of a host program: it
 * reads the CPU topology, switches the event log on and writes a line, and
 * loads an optional library the way the library's own modules do.
 */
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wv/elog.h"
#include "wv/os_hook.h"
#include "wv/utl_sys.h"

/* The event log asks its host to create the "log" directory... */
static int32_t make_dir(const char *dir)
{
    return mkdir(dir, 0750) == 0 ? 1 : 0;
}

/* ...and for the running program's path, from which it takes its log path
   (two levels up: build/examples/wv_example logs into build/log). */
static int32_t exe_path(char *path)
{
    ssize_t n = readlink("/proc/self/exe", path, 271);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

int main(void)
{
    printf("CPU topology: %d logical CPUs, %d cores per socket, %d sockets, %d usable in this "
           "control group\n",
           cpu_get_cpu_num(), cpu_get_core_num(), cpu_get_socket_num(), cpu_get_in_containered());

    elog_dll_hook_init(make_dir, NULL, NULL, NULL, NULL, NULL, NULL, NULL, exe_path, NULL, NULL,
                       NULL, NULL, NULL, NULL, NULL, NULL);
    elog_dll_var_init(1, 0, "wv_example", "EXAMPLE", (uint32_t)getpid(), 0);
    elog_report_ex(ELOG_INFO, "example program started, %d CPUs", cpu_get_cpu_num());
    int32_t y, mo, d, h, mi, s, ms;
    elog_time_now(&y, &mo, &d, &h, &mi, &s, &ms);
    char log_file[ELOG_FILE_NAME_SIZE];
    elog_dll_gen_cur_file_name(log_file, y, mo);
    printf("Event log: one line written to %s\n", log_file);

    /* Development packages install the unversioned name; the versioned one
       is always there when the library is installed at all. */
    const char *names[] = {"libz.so", "libz.so.1"};
    for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++) {
        void *h = wv_dlopen2(names[i]);
        if (h != NULL) {
            printf("Loaded %s: zlibVersion is %s\n", names[i],
                   wv_dlsym(h, "zlibVersion") ? "present" : "missing");
            wv_dlclose(h);
            return 0;
        }
        printf("Could not load %s: %s\n", names[i], wv_dlerror());
    }
    return 0;
}
