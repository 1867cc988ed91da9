/*
 * Links against the installed library through its CMake package and checks
 * one result against a known value: the CRC-32 of "123456789" is 0xCBF43926
 * and its CRC-32C 0xE3069283, the check values of both polynomials.
 */
#include <stdio.h>
#include <string.h>

#include <wv/utl_crc.h>

int main(void)
{
    static const char check[] = "123456789";
    uint32_t crc = utl_calc_crc32(check, (uint32_t)strlen(check));
    uint32_t crcc = utl_calc_crc32c_fast(check, (uint32_t)strlen(check));
    printf("CRC-32 %08X, CRC-32C %08X\n", (unsigned)crc, (unsigned)crcc);
    return crc == 0xCBF43926u && crcc == 0xE3069283u ? 0 : 1;
}
