/* A program that loads the shared library at run time, as an application
 * that links nothing of it would, and reports what it sees on standard
 * output: the start-up count through the started flag, SIGPIPE's handling,
 * handles and, at exit, the flag after the library's own shut-down. */
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*fn_i32)(void);
typedef uint8_t (*fn_u8)(void);
typedef int16_t (*fn_alloc_env)(void **);
typedef int16_t (*fn_free)(void *);
typedef int16_t (*fn_alloc_con)(void *, void **);

static fn_u8 get_init;

static void report_at_exit(void)
{
    /* Runs after the library's destructor: handlers run in the reverse order
     * of their registration, and this one came before the load. */
    printf("exit %d\n", get_init());
    fflush(stdout);
}

static void own_handler(int sig)
{
    (void)sig;
}

static const char *sigpipe_state(void)
{
    struct sigaction sa;
    sigaction(SIGPIPE, NULL, &sa);
    if (sa.sa_handler == SIG_IGN)
        return "ignored";
    if (sa.sa_handler == own_handler)
        return "own";
    return sa.sa_handler == SIG_DFL ? "default" : "other";
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const char *mode = argv[2];
    if (strcmp(mode, "handler") == 0)
        signal(SIGPIPE, own_handler);
    atexit(report_at_exit);
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        printf("dlopen %s\n", dlerror());
        return 3;
    }
    get_init = (fn_u8)dlsym(lib, "wpi_mdl_get_initialized");
    fn_i32 init = (fn_i32)dlsym(lib, "wpi_init");
    fn_i32 deinit = (fn_i32)dlsym(lib, "wpi_deinit");
    fn_alloc_env alloc_env = (fn_alloc_env)dlsym(lib, "wpi_alloc_env");
    fn_free free_env = (fn_free)dlsym(lib, "wpi_free_env");
    fn_alloc_con alloc_con = (fn_alloc_con)dlsym(lib, "wpi_alloc_con");
    fn_free free_con = (fn_free)dlsym(lib, "wpi_free_con");
    if (!get_init || !init || !deinit || !alloc_env || !free_env || !alloc_con || !free_con)
        return 4;
    printf("load %d sigpipe %s\n", get_init(), sigpipe_state());
    if (strcmp(mode, "nested") == 0) {
        int r1 = init();
        printf("init %d %d\n", r1, get_init());
        int r2 = deinit();
        printf("deinit %d %d\n", r2, get_init());
        int r3 = deinit();
        printf("deinit %d %d\n", r3, get_init());
        int r4 = deinit();
        printf("deinit %d %d\n", r4, get_init());
        void *env = NULL;
        int r5 = alloc_env(&env);
        printf("alloc_env %d %d\n", r5, get_init());
        free_env(env);
    } else if (strcmp(mode, "handles") == 0) {
        void *env = NULL;
        void *con = NULL;
        int a = alloc_env(&env);
        int b = alloc_con(env, &con);
        int c = free_con(con);
        int d = free_env(env);
        printf("handles %d %d %d %d\n", a, b, c, d);
    }
    fflush(stdout);
    return 0;
}
