// Fetch orientations: where the next rowset starts and how many rows it has,
// from the cursor's position P (1-based start of the rowset; -1 before the
// first row, -2 after the last), its rowset size C, the total rows T
// (INT64_MAX while the server has not told it) and the rowset size R the
// application asked for; bookmarks and the fetch by bookmark; the exported
// fetch and scroll calls.
#include <string.h>

#include <algorithm>

#include "wpi/wire/conn_int.h"
#include "wpi/stmt/cursor.h"
#include "wpi/core/desc.h"
#include "wpi/core/diag.h"
#include "wpi/stmt/exec.h"
#include "wpi/stmt/fetch.h"
#include "wpi/core/wpi_hndl.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc.h"
#include "wv/bdta3.h"
#include "wv/wpi.h"

namespace
{

// The same INT64_MAX that wpi_close_cursor_low tests as a total not yet known.
constexpr int64_t kUnknown = INT64_MAX;

int64_t rowset_size(const wpi_stmt *stmt)
{
    // An array size of 0 counts as a rowset of one row.
    return std::max<int64_t>(stmt->cur_ard->array_size, 1);
}

// |v| without the overflow of INT64_MIN.
uint64_t magnitude(int64_t v)
{
    // Example: INT64_MIN gives 2^63, which no int64 can hold; the unsigned negation reaches it
    // without overflow.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

void before_start(wpi_cursor *c)
{
    // Both edge states keep C at 0, so no rows count as the current rowset.
    c->position = -1;
    c->rowset_size = 0;
}

void after_end(wpi_cursor *c)
{
    c->position = -2;
    c->rowset_size = 0;
}

void at(wpi_location *loc, int64_t start, int64_t rows)
{
    loc->start = start;
    loc->rows = rows;
    // filled starts at 0 and is read after wpi_fill_ard as the number of rows it filled.
    loc->filled = 0;
}

// Moves the cursor to the location, fills it into application rows from
// app_row, and leaves P and C on what was filled.
int32_t fill_at(wpi_stmt *stmt, wpi_location *loc, int64_t app_row, uint64_t *rows)
{
    wpi_cursor *c = stmt->cursor;
    // P is 1-based, so start 0 becomes position 1. P and C hold the requested rowset while the
    // fill runs.
    c->position = loc->start + 1;
    c->rowset_size = loc->rows;
    wpi_reset_desc_ids_for_fetch(&stmt->ird);
    int32_t rc = wpi_fill_ard(stmt, loc, app_row);
    if (rows != nullptr)
        *rows = static_cast<uint64_t>(loc->filled);
    // The application's rows-processed pointer, when set, receives the filled count too.
    if (stmt->ird.rows_processed != nullptr)
        *stmt->ird.rows_processed = loc->filled;
    // A short rowset leaves C on the rows filled. Example: asking 5 rows from start 8 of 10 fills
    // 2, giving P 9 and C 2. A zero fill with any result other than WSQL_NO_DATA leaves the
    // requested P and C.
    if (loc->filled != 0) {
        c->rowset_size = loc->filled;
        c->position = loc->start + 1;
    } else if (rc == WSQL_NO_DATA) {
        // The rows asked for are not there: the cursor is after the end,
        // not on a rowset of rows that do not exist.
        after_end(c);
    }
    // rowset_off returns to 0 on every path.
    c->rowset_off = 0;
    return rc;
}

} // namespace

int32_t wpi_learn_total(wpi_stmt *stmt)
{
    wpi_cursor *c = stmt->cursor;
    // A known total returns at once. Otherwise wpi_fetch_data is asked for kUnknown rows, after
    // which the total must be known and non-negative.
    if (c->total_rows != kUnknown)
        return WSQL_SUCCESS;
    uint32_t got = 0;
    int32_t rc = wpi_fetch_data(stmt, kUnknown, 1, &got);
    if (rc < 0)
        return WSQL_ERROR;
    if (c->total_rows == kUnknown || c->total_rows < 0) {
        // The server sent rows past any end, or no total with its end.
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_MSG);
        return WSQL_ERROR;
    }
    return WSQL_SUCCESS;
}

int32_t wpi_locate_abs(wpi_stmt *stmt, int64_t n, wpi_location *loc)
{
    wpi_cursor *c = stmt->cursor;
    // loc is zeroed and moved cleared first, so every WSQL_NO_DATA path leaves an empty location.
    at(loc, 0, 0);
    loc->moved = false;
    if (wpi_learn_total(stmt) < 0)
        return WSQL_ERROR;
    const int64_t T = c->total_rows;
    const int64_t R = rowset_size(stmt);
    // Negative n counts from the end. Example with T 10 and R 3: n -2 gives start 8 and 2 rows
    // (rows 9 and 10), while n -12 goes before the start. With R 20, n -12 gives all 10 rows from
    // the first with moved set.
    if (n < 0) {
        const uint64_t m = magnitude(n);
        if (static_cast<uint64_t>(T) >= m) {
            at(loc, T + n, static_cast<int64_t>(std::min<uint64_t>(R, m)));
        } else if (static_cast<uint64_t>(R) >= m) {
            at(loc, 0, std::min(R, T));
            loc->moved = true;
        } else {
            before_start(c);
            return WSQL_NO_DATA;
        }
        return WSQL_SUCCESS;
    }
    // Example with T 10 and R 3: n 9 gives start 8 and 2 rows, and n 11 puts the cursor after the
    // end.
    if (n > 0) {
        if (T >= n) {
            at(loc, n - 1, std::min(R, T - n + 1));
            return WSQL_SUCCESS;
        }
        after_end(c);
        return WSQL_NO_DATA;
    }
    // n 0 puts the cursor before the first row.
    before_start(c);
    return WSQL_NO_DATA;
}

int32_t wpi_pos_bookmark(wpi_stmt *stmt, const uint8_t *bookmark, int64_t *row)
{
    wpi_cursor *c = stmt->cursor;
    *row = 0;
    // Raw batches are unpacked first so wpi_row_bookmark can read the rows.
    if (wpi_unpack_raw_batches(stmt) < 0)
        return WSQL_ERROR;
    // A batch without a bookmark column marks every row alike: the first.
    if (c->kind == 2 && (c->batch == nullptr || c->batch->n_cols <= stmt->ird.count))
        return WSQL_SUCCESS;
    // Rows are compared one by one from the first. While the total is unknown, the loop runs until
    // wpi_row_bookmark returns non-zero, and that value is passed back. The row found is 0-based.
    for (int64_t r = 0; c->total_rows == kUnknown || r < c->total_rows; ++r) {
        uint8_t id[WPI_BOOKMARK_LEN];
        int32_t rc = wpi_row_bookmark(stmt, r, id);
        if (rc != 0)
            return rc;
        if (memcmp(id, bookmark, WPI_BOOKMARK_LEN) == 0) {
            *row = r;
            return WSQL_SUCCESS;
        }
    }
    return WSQL_NO_DATA;
}

int32_t wpi_fetch_bookmark(wpi_stmt *stmt, const uint8_t *bookmark, int64_t app_row, int64_t rows)
{
    int64_t b = 0;
    int32_t rc = wpi_pos_bookmark(stmt, bookmark, &b);
    // A bookmark that is not found becomes WPI_ERR_DATA_NOT_IN_BUF.
    if (rc == WSQL_NO_DATA) {
        wpi_stmt_add_err(stmt, WPI_ERR_DATA_NOT_IN_BUF);
        return WSQL_ERROR;
    }
    if (rc != 0)
        return rc;
    wpi_desc *ard = stmt->cur_ard;
    // array_size is swapped for rows only during this locate and fill and restored on both paths;
    // rows 0 counts as 1 through rowset_size.
    const int64_t keep = ard->array_size;
    ard->array_size = rows;
    wpi_location loc{};
    // b is 0-based, while wpi_locate_abs takes a 1-based row.
    rc = wpi_locate_abs(stmt, b + 1, &loc);
    if (rc == 0)
        rc = fill_at(stmt, &loc, app_row, nullptr);
    ard->array_size = keep;
    return rc;
}

int32_t wpi_fetch_cursor(wpi_stmt *stmt, uint16_t orientation, int64_t offset, uint64_t *rows)
{
    if (rows != nullptr)
        *rows = 0;
    wpi_cursor *c = stmt->cursor;
    // A null cursor or a total of 0 or less is an empty result; an unknown total (INT64_MAX)
    // passes.
    if (c == nullptr || c->total_rows <= 0) {
        if (c != nullptr)
            after_end(c);
        return WSQL_NO_DATA;
    }
    const int64_t P = c->position;
    const int64_t C = c->rowset_size;
    const int64_t R = rowset_size(stmt);
    wpi_location loc{};
    bool moved = false;
    // absolute copies loc.moved into moved, so the edge case of wpi_locate_abs reaches the warning
    // below.
    auto absolute = [&](int64_t n) -> int32_t {
        int32_t r = wpi_locate_abs(stmt, n, &loc);
        moved = loc.moved;
        return r;
    };
    switch (orientation) {
    case WPI_FETCH_NEXT: {
        const int64_t T = c->total_rows;
        // Example with P 1, C 3, T 10 and R 3: start 3 and 3 rows, so the next P is 4. From P 8
        // with C 3 the rowset ends at row 10, so the cursor goes after the end. While T is unknown
        // the min gives R.
        if (P == -1) {
            at(&loc, 0, std::min(T, R));
        } else if (P == -2) {
            return WSQL_NO_DATA;
        } else if (P + C - 1 >= T) {
            after_end(c);
            return WSQL_NO_DATA;
        } else {
            at(&loc, P + C - 1, std::min(T - (P + C - 1), R));
        }
        break;
    }
    case WPI_FETCH_FIRST:
        at(&loc, 0, std::min(c->total_rows, R));
        break;
    case WPI_FETCH_LAST: {
        if (wpi_learn_total(stmt) < 0)
            return WSQL_ERROR;
        const int64_t T = c->total_rows;
        // Example with T 10 and R 3: s 7 gives rows 8 to 10. T 2 gives s 0 and 2 rows.
        const int64_t s = R <= T ? T - R : 0;
        at(&loc, s, std::min(T - s, R));
        break;
    }
    case WPI_FETCH_PRIOR: {
        if (P == -1)
            return WSQL_NO_DATA;
        // PRIOR from the first rowset goes before the start.
        if (P == 1) {
            before_start(c);
            return WSQL_NO_DATA;
        }
        if (P == -2) {
            if (wpi_learn_total(stmt) < 0)
                return WSQL_ERROR;
            const int64_t T = c->total_rows;
            // From after the end PRIOR takes the last R rows, or all rows with the warning when T
            // < R.
            if (T < R) {
                moved = true;
                at(&loc, 0, std::min(T, R));
            } else {
                at(&loc, T - R, R);
            }
        } else if (P <= R) {
            moved = true;
            at(&loc, 0, std::min(c->total_rows, R));
        } else {
            // Example with P 8 and R 3: s 4, so the new rowset is rows 5 to 7.
            const int64_t s = P - 1 - R;
            at(&loc, s, std::min(c->total_rows - s, R));
        }
        break;
    }
    case WPI_FETCH_ABSOLUTE: {
        int32_t r = absolute(offset);
        if (r != 0)
            return r;
        break;
    }
    case WPI_FETCH_RELATIVE: {
        // Before the start, RELATIVE n acts as ABSOLUTE n; a zero or negative offset stays there.
        if (P == -1) {
            if (offset <= 0)
                return WSQL_NO_DATA;
            int32_t r = absolute(offset);
            if (r != 0)
                return r;
            break;
        }
        // After the end only a negative offset moves, and it is taken as ABSOLUTE from the end.
        if (P == -2) {
            if (offset >= 0)
                return WSQL_NO_DATA;
            int32_t r = absolute(offset);
            if (r != 0)
                return r;
            break;
        }
        if (P == 1 && offset < 0) {
            before_start(c);
            return WSQL_NO_DATA;
        }
        int64_t q = 0;
        // The sum saturates instead of wrapping, so a huge offset still lands before the start or
        // after the end.
        if (__builtin_add_overflow(P, offset, &q))
            q = offset < 0 ? INT64_MIN : INT64_MAX;
        // Example with P 3 and R 5: offset -4 gives q -1, and 4 ≤ 5, so the rowset starts at row 1
        // with the warning. Offset -6 goes before the start.
        if (q <= 0) {
            if (magnitude(offset) > static_cast<uint64_t>(R)) {
                before_start(c);
                return WSQL_NO_DATA;
            }
            moved = true;
            at(&loc, 0, std::min(c->total_rows, R));
            break;
        }
        if (c->total_rows == kUnknown && wpi_learn_total(stmt) < 0)
            return WSQL_ERROR;
        const int64_t T = c->total_rows;
        if (q > T) {
            after_end(c);
            return WSQL_NO_DATA;
        }
        at(&loc, q - 1, std::min(T - (q - 1), R));
        break;
    }
    case WPI_FETCH_BOOKMARK: {
        if (stmt->attrs.use_bookmarks == 0) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_FETCH_TYPE);
            return WSQL_ERROR;
        }
        if (stmt->attrs.fetch_bookmark == nullptr) {
            wpi_stmt_add_err(stmt, WPI_ERR_BOOKMARK);
            return WSQL_ERROR;
        }
        int64_t b = 0;
        int32_t r =
            wpi_pos_bookmark(stmt, static_cast<const uint8_t *>(stmt->attrs.fetch_bookmark), &b);
        if (r == WSQL_NO_DATA) {
            wpi_stmt_add_err(stmt, WPI_ERR_BOOKMARK);
            return WSQL_ERROR;
        }
        if (r != 0)
            return r;
        if (wpi_learn_total(stmt) < 0)
            return WSQL_ERROR;
        int64_t q = 0;
        // The target is the bookmark's 1-based row plus offset, saturating, and it is checked
        // against T before the absolute locate.
        if (__builtin_add_overflow(b + 1, offset, &q))
            q = offset < 0 ? INT64_MIN : INT64_MAX;
        if (q < 1) {
            before_start(c);
            return WSQL_NO_DATA;
        }
        if (q > c->total_rows) {
            after_end(c);
            return WSQL_NO_DATA;
        }
        r = absolute(q);
        if (r != 0)
            return r;
        break;
    }
    default:
        wpi_stmt_add_err(stmt, WPI_ERR_INVALID_OPERATION);
        return WSQL_ERROR;
    }
    // The warning is recorded before the fill, so it stays even when the fill fails; only
    // WSQL_SUCCESS becomes WSQL_SUCCESS_WITH_INFO.
    if (moved)
        wpi_stmt_add_err(stmt, WPI_WARN_ROWSET_START);
    int32_t rc = fill_at(stmt, &loc, 0, rows);
    if (rc == WSQL_SUCCESS && moved)
        return WSQL_SUCCESS_WITH_INFO;
    return rc;
}

WV_EXPORT int16_t wpi_fetch(dhstmt h, uint64_t *rows)
{
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_fetch", h, wpi_args(rows), [&](wpi_stmt *stmt) {
        if (stmt->cursor_open != 1) {
            wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
            return WSQL_ERROR;
        }
        // The plain fetch needs an open cursor and always moves NEXT, whatever the cursor type.
        return wpi_fetch_cursor(stmt, WPI_FETCH_NEXT, 0, rows);
    });
}

WV_EXPORT int16_t wpi_fetch_scroll(dhstmt h, int16_t orientation, int64_t offset, uint64_t *rows)
{
    auto args = wpi_args(wpi_arg::named(orientation, wpi_trc_get_fetch_type), offset, rows);
    return wpi_entry<wpi_stmt, WPI_STMT_CALL>("wpi_fetch_scroll", h, args, [&](wpi_stmt *stmt) {
        if (stmt->cursor_open != 1) {
            wpi_stmt_add_err(stmt, WPI_ERR_CURSOR_STATE);
            return WSQL_ERROR;
        }
        // A cursor_type of 0 or a scrollable attribute of 0 allows only NEXT.
        bool scrollable = stmt->attrs.cursor_type != 0 && stmt->attrs.scrollable != 0;
        if (!scrollable && orientation != WPI_FETCH_NEXT) {
            wpi_stmt_add_err(stmt, WPI_ERR_INVALID_FETCH_TYPE);
            return WSQL_ERROR;
        }
        return wpi_fetch_cursor(stmt, static_cast<uint16_t>(orientation), offset, rows);
    });
}
