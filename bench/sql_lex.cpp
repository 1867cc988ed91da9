// Lexing 200-byte statements into typed words against sqlite3_complete on
// the same texts (which scans each one to tell whether it ends a statement:
// target within 4x), and the constants-to-parameters rewrite of the same
// texts against lexing alone (target within 2x). First use (a fresh process,
// one text) and the steady state (every text once an iteration).
//
//   build/bench/bench_sql_lex
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "wpi/stmt/c2p.h"
#include "wv/wv_codepage.h"
#include "wvclientlex/clex_lex.h"

namespace
{

// Statements of about 200 bytes each: every constant kind, comments,
// quoted identifiers, ORDER BY and LIMIT.
const char *const kTexts[] = {
    "SELECT o.order_id, o.customer_name, o.amount FROM sales.orders o WHERE o.region = 'north' "
    "AND o.amount > 100.50 AND o.created_at >= DATE '2024-01-01' ORDER BY o.created_at DESC "
    "LIMIT 20",
    "UPDATE inventory SET quantity = quantity - 3, last_change = TIMESTAMP '2024-05-06 "
    "07:08:09', note = 'taken for order 44718' WHERE item_id = 90211 AND warehouse = 'W-07' "
    "AND quantity >= 3",
    "INSERT INTO \"Audit Log\" (event_id, user_name, action, detail, score) VALUES (1000234, "
    "'maria.gonzalez', 'LOGIN', 'from 10.0.0.17 /* not a comment */', -1.5E3) /* trailing "
    "comment */",
    "DELETE FROM session_tokens WHERE expires_at < TIMESTAMP '2024-06-30 23:59:59' AND user_id "
    "IN (17, 23, 42, 108, 256, 1024) -- stale tokens of the nightly clean-up job\n AND kind = 2",
    "SELECT customer_id, SUM(amount) AS total, COUNT(*) AS n FROM payments WHERE paid_on "
    "BETWEEN '2024-01-01' AND '2024-03-31' AND method <> 'cash' GROUP BY customer_id HAVING "
    "SUM(amount) > 5000",
    "SELECT p.name, p.price * 1.21 AS gross, 0x1F AS flags FROM products p WHERE p.category IN "
    "('books', 'music', 'film') AND p.stock > 0 AND p.name NOT LIKE '%test%' ORDER BY 2 DESC, "
    "p.name",
};
constexpr size_t kN = sizeof kTexts / sizeof kTexts[0];

// The client lexer's words of one text on a heap in a stack area.
bool lex(const char *text)
{
    char area[16384];
    mem_heap *heap = clex_mem_heap_create_fast(nullptr, area, sizeof area);
    sqlword_lst *lst = nullptr;
    uint32_t n_const = 0;
    const int32_t ok =
        clex_get_word_lst_low(nullptr, heap, text, 0, PG_UTF8, 0, 1, &lst, &n_const, nullptr);
    benchmark::DoNotOptimize(lst);
    clex_mem_heap_free(nullptr, heap);
    return ok != 0;
}

bool complete(const char *text)
{
    // A statement without its semicolon is not complete: the scan reads it
    // all the same.
    return sqlite3_complete(text) == 0;
}

struct Rewriter {
    c2p_info c{};
    c2p_settings s{PG_UTF8, PG_UTF8, 0, 0, 0, -1};
    Rewriter() { wpi_init_c2p_info(&c, s); }
    ~Rewriter() { wpi_free_c2p_ptrs(&c); }
    bool run(const char *text)
    {
        wpi_reset_c2p_info(&c, s);
        return wpi_gen_c2p_sql(&c, text) == kC2pDone;
    }
};

bool rewrite(const char *text)
{
    static Rewriter r;
    return r.run(text);
}

using Op = bool (*)(const char *);

void steady(benchmark::State &state, Op op)
{
    for (auto _ : state)
        for (const char *t : kTexts)
            if (!op(t)) {
                state.SkipWithError("a text failed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kN));
}

void first(benchmark::State &state, Op op)
{
    wvbench::first_use(state, [op] { benchmark::DoNotOptimize(op(kTexts[0])); });
}

const std::pair<const char *, Op> kOps[] = {
    {"lex", lex},
    {"sqlite3_complete", complete},
    {"rewrite", rewrite},
};

} // namespace

int main(int argc, char **argv)
{
    wvbench::register_uses(kOps, first, steady, 200, benchmark::kMicrosecond);
    return wvbench::run_and_report(argc, argv, [](const wvbench::RatioReporter &rep) {
        wvbench::UseTable t;
        t.speedup = false;
        t.ratio_head = "ours/them";
        t.per_iteration = 1;
        rep.use_table({{"lex", "sqlite3_complete", "<= 4x", 4.0}, {"rewrite", "lex", "<= 2x", 2.0}},
                      t);
    });
}
