// The check of a 1 MB query reply against a memcpy of the same bytes, in
// both forms: a row block (two column records, then 2,000 records of two
// 240-byte fields, each record with its length word and offset table) and
// packed column batches (eight items of one INT column, 32,768 rows each).
// The walk that the round trip's check and the reader share must cost no
// more than copying the reply once. First use (a fresh process) and steady
// state.
//
//   build/bench/bench_exec_validate
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "base/codec.h"
#include "bench_ratio.h"
#include "wpi/stmt/exec.h"
#include "wpi/core/msgbuf.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wv/wpi.h"
#include "wv/wpi_mem_track.h"

namespace
{

// kLevel is the message version given to the connection below.
constexpr uint16_t kLevel = 12;
// Each record is 18 bytes of head and offsets plus two 242-byte fields, 502 bytes in all. 2,000
// records make about 1 MB.
constexpr uint32_t kRows = 2000;
constexpr uint32_t kField = 240;

// The low byte goes first, so 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    // The low half goes first, giving a 4-byte little-endian word.
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// A VARCHAR column record with its label.
void column(std::vector<uint8_t> &b, const char *name)
{
    // The fixed part is 32 bytes, followed by the label, a 16-bit length and the label again. For
    // "A" the record is 36 bytes.
    put32(b, 2);
    put32(b, kField);
    put32(b, 0);
    put32(b, 0);
    put16(b, 0);
    put32(b, 0);
    put16(b, 0);
    put16(b, static_cast<uint16_t>(strlen(name)));
    for (int i = 0; i < 3; i++)
        put16(b, 0);
    b.insert(b.end(), name, name + strlen(name));
    put16(b, static_cast<uint16_t>(strlen(name)));
    b.insert(b.end(), name, name + strlen(name));
}

// One record: length word, 12-byte row id, offset table, two fields.
void record(std::vector<uint8_t> &b, uint32_t n)
{
    // start is kept so that the length word and the offset table can be patched once the fields
    // are appended.
    const size_t start = b.size();
    const uint16_t head = 2 + 12;
    // The reserved space holds the 2-byte length word, 12 zeroed row-id bytes and 4 bytes for the
    // two field offsets.
    b.resize(start + head + 4, 0);
    for (int k = 0; k < 2; k++) {
        // Offsets are measured from the record's start: field 0 sits at 18 and field 1 at 18 + 242
        // = 260.
        wv::store_le16(b.data() + start + head + 2 * k, static_cast<uint16_t>(b.size() - start));
        put16(b, kField);
        // Each field body is 240 copies of one letter, which shifts with the record number and the
        // field.
        b.insert(b.end(), kField, static_cast<uint8_t>('a' + (n + k) % 26));
    }
    // The length word is written last, once the record's size (502) is known.
    wv::store_le16(b.data() + start, static_cast<uint16_t>(b.size() - start));
}

// 8 items of 32,768 rows give 262,144 rows. Each item is 131,097 bytes, about 1 MB in all.
constexpr uint32_t kItems = 8;
constexpr uint32_t kItemRows = 32768;

// One packed item of an INT column without nulls.
void item(std::vector<uint8_t> &b, uint32_t first)
{
    // The column body is built apart from the item so its size is known before the item's head is
    // written.
    std::vector<uint8_t> col;
    col.push_back(7); // INT
    col.push_back(0);
    put32(col, 0);
    put32(col, 1); // no null flags
    for (uint32_t r = 0; r < kItemRows; r++)
        put32(col, (first + r) * 2654435761u);
    put32(b, kItemRows);
    b.push_back(1);
    b.push_back(0);
    // 15 is the size of the item head (4 + 1 + 1 + 4 + 4 + 1), so this word is the item's whole
    // length, written twice.
    put32(b, static_cast<uint32_t>(15 + col.size()));
    put32(b, static_cast<uint32_t>(15 + col.size()));
    b.push_back(0);
    b.insert(b.end(), col.begin(), col.end());
}

struct Setup {
    std::vector<uint8_t> reply;
    std::vector<uint8_t> batches;
    std::vector<uint8_t> copy;
    wpi_con *con;
    wpi_stmt *stmt;
    msgbuf buf{};
    msgbuf bbuf{};
    Setup()
    {
        wpi_init();
        // The header starts as MSG_HDR_LEN zero bytes and is patched in place after the body
        // exists.
        batches.assign(MSG_HDR_LEN, 0);
        column(batches, "A");
        for (uint32_t i = 0; i < kItems; i++)
            item(batches, i * kItemRows);
        uint8_t *bh = batches.data();
        // The length field counts the body only, not the header.
        wv::store_le32(bh + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(batches.size() - MSG_HDR_LEN));
        wv::store_le16(bh + 20, 160);
        // The column counts match the column records appended: 1 here and 2 in the row reply. Byte
        // 43 is set only on the batch form.
        wv::store_le16(bh + 22, 1);
        wv::store_le64(bh + 24, kItems * kItemRows);
        wv::store_le32(bh + 35, kItems * kItemRows);
        bh[43] = 2;
        reply.assign(MSG_HDR_LEN, 0);
        column(reply, "A");
        column(reply, "B");
        for (uint32_t n = 0; n < kRows; n++)
            record(reply, n);
        uint8_t *h = reply.data();
        wv::store_le32(h + MSG_HDR_LEN_FIELD, static_cast<uint32_t>(reply.size() - MSG_HDR_LEN));
        wv::store_le16(h + 20, 160);
        wv::store_le16(h + 22, 2);
        wv::store_le64(h + 24, kRows);
        wv::store_le32(h + 35, kRows);
        // The copy buffer is sized for the larger reply, so both memcpy benchmarks fit.
        copy.resize(std::max(reply.size(), batches.size()));
        // calloc zero-fills the connection and the statement, so every field not set below starts
        // at zero.
        con = static_cast<wpi_con *>(calloc(1, sizeof(wpi_con)));
        stmt = static_cast<wpi_stmt *>(calloc(1, sizeof(wpi_stmt)));
        di_create_mutex(&wpi_mem_mgmt, &con->mutex, __FILE__, __LINE__);
        con->msg_version = kLevel;
        con->msg_chk = 1;
        wpi_init_stmt(con, stmt);
        stmt->svr_stmt_byte = 1;
        msgbuf_init(&buf, MSGBUF_KIND_OTHER);
        msgbuf_reset(&buf);
        msgbuf_set_stmt(&buf, stmt);
        // buf only points into the vector, so reply must not be resized once this is set.
        buf.reply = reply.data();
        buf.reply_len = static_cast<uint32_t>(reply.size());
        msgbuf_init(&bbuf, MSGBUF_KIND_OTHER);
        msgbuf_reset(&bbuf);
        msgbuf_set_stmt(&bbuf, stmt);
        bbuf.reply = batches.data();
        bbuf.reply_len = static_cast<uint32_t>(batches.size());
        // The replies must be ones the check passes.
        if (wpi_validate_exec(con, &buf) != 70000 || wpi_validate_exec(con, &bbuf) != 70000)
            abort();
    }
};

Setup &setup()
{
    // Setup is built on the first call. Each benchmark calls setup() before first_use or its loop,
    // so building is never timed.
    static Setup s;
    return s;
}

void BM_First_Validate(benchmark::State &state)
{
    Setup &s = setup();
    // Only the row-block reply is checked here, against its own memcpy below.
    wvbench::first_use(state, [&s] { benchmark::DoNotOptimize(wpi_validate_exec(s.con, &s.buf)); });
}
BENCHMARK(BM_First_Validate)->UseManualTime()->Iterations(100);

void BM_First_Memcpy(benchmark::State &state)
{
    Setup &s = setup();
    wvbench::first_use(state, [&s] {
        memcpy(s.copy.data(), s.reply.data(), s.reply.size());
        benchmark::DoNotOptimize(s.copy.data());
    });
}
BENCHMARK(BM_First_Memcpy)->UseManualTime()->Iterations(100);

void BM_Validate(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(wpi_validate_exec(s.con, &s.buf));
    // Bytes are counted as iterations times the reply size, so the throughput compares directly
    // with BM_Memcpy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.reply.size()));
}
BENCHMARK(BM_Validate);

void BM_Memcpy(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        memcpy(s.copy.data(), s.reply.data(), s.reply.size());
        benchmark::DoNotOptimize(s.copy.data());
        // ClobberMemory forces the copy to be treated as observable in every iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.reply.size()));
}
BENCHMARK(BM_Memcpy);

void BM_ValidateBatches(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(wpi_validate_exec(s.con, &s.bbuf));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.batches.size()));
}
BENCHMARK(BM_ValidateBatches);

void BM_MemcpyBatches(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        memcpy(s.copy.data(), s.batches.data(), s.batches.size());
        benchmark::DoNotOptimize(s.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.batches.size()));
}
BENCHMARK(BM_MemcpyBatches);

} // namespace

int main(int argc, char **argv)
{
    // A limit of 1.0 requires the check to cost no more than one memcpy of the same bytes. The
    // fourth value labels each printed pair.
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        rep.ratios({
            {"BM_First_Validate/iterations:100/manual_time",
             "BM_First_Memcpy/iterations:100/manual_time", 1.0, "1 MB query reply, first use"},
            {"BM_Validate", "BM_Memcpy", 1.0, "1 MB query reply, steady"},
            {"BM_ValidateBatches", "BM_MemcpyBatches", 1.0, "1 MB of column batches, steady"},
        });
    });
}
