// A failed-endpoint edit of the single-disk registry (re-read of the group
// block, rebuild, write of that block and a data sync) against the system
// calls it stands on for the same 4 KiB block: pread, pwrite, fdatasync. Both
// work on one registry disk in the working directory (the build tree's disk).
// First use: opening the registry and one edit, against opening the file and
// one pread/pwrite/fdatasync.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "base/codec.h"
#include "wv/os_file.h"
#include "wv/wcr.h"

namespace
{

const char *disk_path()
{
    return "bench_wcr_edit.disk";
}

void seal(uint8_t *p, uint32_t n)
{
    wv::store_le<uint32_t>(p + n, os_file_gen_checksum(p, n, 4));
}

// An old-layout registry disk of one database group with four endpoints.
bool make_disk()
{
    int fd = open(disk_path(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, 16 << 20) != 0)
        return false;
    std::vector<uint8_t> h(512), img(4096), grp(4096);
    wv::store_le<uint16_t>(h.data(), 126);
    wv::store_le<uint32_t>(h.data() + 8, 4099);
    wv::store_le<uint32_t>(h.data() + 12, 0x68658377);
    seal(h.data(), 508);
    wv::store_le<uint32_t>(img.data(), 0x57764852);
    wv::store_le<uint16_t>(img.data() + 4, 260);
    wv::store_le<uint16_t>(img.data() + 6, 1);
    seal(img.data(), 4092);
    wv::store_le<uint16_t>(grp.data(), 4);
    memcpy(grp.data() + 2, "GRP_DB", 6);
    grp[130] = 4;
    for (uint8_t i = 0; i < 4; i++)
        grp[131 + i] = i;
    seal(grp.data(), 4092);
    bool ok = pwrite(fd, h.data(), 512, 0) == 512 &&
              pwrite(fd, img.data(), 4096, 0x800000) == 4096 &&
              pwrite(fd, grp.data(), 4096, 0x801000) == 4096;
    close(fd);
    return ok;
}

void BM_RegistryEdit(benchmark::State &state)
{
    if (!make_disk() || wcr_sys_init(nullptr, disk_path(), nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("cannot open the registry disk");
        return;
    }
    bool mark = true;
    for (auto _ : state) {
        int32_t rc = mark ? wcr_dll_group_append_err_ep(0, 1) : wcr_dll_group_remove_err_ep(0, 1);
        benchmark::DoNotOptimize(rc);
        mark = !mark;
    }
    (void)wcr_sys_destroy(nullptr);
    unlink(disk_path());
}
BENCHMARK(BM_RegistryEdit);

void BM_PreadPwriteSync(benchmark::State &state)
{
    if (!make_disk()) {
        state.SkipWithError("cannot make the disk");
        return;
    }
    int fd = open(disk_path(), O_RDWR);
    alignas(512) static uint8_t block[4096];
    for (auto _ : state) {
        bool ok = pread(fd, block, sizeof block, 0x801000) == 4096;
        block[147] ^= 1;
        ok = ok && pwrite(fd, block, sizeof block, 0x801000) == 4096 && fdatasync(fd) == 0;
        benchmark::DoNotOptimize(ok);
    }
    close(fd);
    unlink(disk_path());
}
BENCHMARK(BM_PreadPwriteSync);

void BM_FirstEdit(benchmark::State &state)
{
    if (!make_disk()) {
        state.SkipWithError("cannot make the disk");
        return;
    }
    for (auto _ : state) {
        int32_t rc = wcr_sys_init(nullptr, disk_path(), nullptr, nullptr, nullptr);
        rc |= wcr_dll_group_append_err_ep(0, 2);
        rc |= wcr_dll_group_remove_err_ep(0, 2);
        (void)wcr_sys_destroy(nullptr);
        benchmark::DoNotOptimize(rc);
    }
    unlink(disk_path());
}
BENCHMARK(BM_FirstEdit);

void BM_FirstPreadPwriteSync(benchmark::State &state)
{
    if (!make_disk()) {
        state.SkipWithError("cannot make the disk");
        return;
    }
    alignas(512) static uint8_t block[4096];
    for (auto _ : state) {
        int fd = open(disk_path(), O_RDWR);
        bool ok = true;
        for (int i = 0; i < 2; i++) {
            ok = ok && pread(fd, block, sizeof block, 0x801000) == 4096;
            block[147] ^= 1;
            ok = ok && pwrite(fd, block, sizeof block, 0x801000) == 4096 && fdatasync(fd) == 0;
        }
        close(fd);
        benchmark::DoNotOptimize(ok);
    }
    unlink(disk_path());
}
BENCHMARK(BM_FirstPreadPwriteSync);

} // namespace

BENCHMARK_MAIN();
