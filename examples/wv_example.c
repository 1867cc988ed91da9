/*
 * A small C program over the library: it shows what the runtime offers a
 * host program today.
 */
#include <stdio.h>

#include "wv/os_hook.h"

int main(void)
{
    printf("CPU topology: %d logical CPUs, %d cores per socket, %d sockets, %d usable in this control group\n",
           cpu_get_cpu_num(), cpu_get_core_num(), cpu_get_socket_num(), cpu_get_in_containered());
    return 0;
}
