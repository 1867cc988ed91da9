// Object descriptors and object handles: the calls that describe a named
// type, hand out descriptors for fields, bind handles to descriptors, set
// and read their values, and tear both down with their connection.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <vector>

#include "wpi/stmt/c2p.h"
#include "wpi/wire/conn_int.h"
#include "wpi/conv/dtype_ex.h"
#include "wpi/core/obj.h"
#include "wpi/core/wpi_stmt.h"
#include "wpi/core/wpi_trc_args.h"
#include "wv/wv_codepage.h"
#include "wv/wpi_ctype.h"
#include "wv/wpi_mem_track.h"
#include "wv/wpi_obj.h"

namespace
{

// A describe value up to this many bytes is read into a stack buffer; a longer one gets a buffer
// of exactly its length.
constexpr uint32_t kInlineDescribe = 512;

// Memory comes back zero-filled, so each field a caller does not set starts at zero or null.
void *obj_alloc(size_t n)
{
    void *p = di_malloc(&wpi_mem_mgmt, static_cast<int64_t>(n), __FILE__, __LINE__);
    if (p != nullptr)
        memset(p, 0, n);
    return p;
}

void obj_free(void *p)
{
    // Null is allowed, which lets set_val_low free an empty slot without a check.
    if (p != nullptr)
        di_free(&wpi_mem_mgmt, p);
}

// Without a connection, the record uses language 0 and code page 1.
void add_rec(wpi_diag *diag, const wpi_con *con, int32_t code, const char *text = nullptr)
{
    wpi_diag_add_rec(diag, code, -1, -1, text, con != nullptr ? con->language : 0,
                     con != nullptr ? con->local_code : 1);
}

int16_t obj_err(wpi_obj *obj, int32_t code)
{
    add_rec(&obj->diag, wpi_obj_con(obj), code);
    return WSQL_ERROR;
}

int16_t desc_err(wpi_objdesc *d, int32_t code)
{
    add_rec(&d->diag, wpi_objdesc_con(d), code);
    return WSQL_ERROR;
}

// An application's handle (nested ones are refused), or null.
wpi_obj *app_obj(void *h)
{
    // Application calls take only objects that are not nested. Reading values and attributes
    // checks the magic alone, and so accepts nested objects too.
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_OBJ) == 0)
        return nullptr;
    auto *obj = static_cast<wpi_obj *>(h);
    return obj->nested ? nullptr : obj;
}

wpi_objdesc *top_of(wpi_objdesc *d)
{
    // A sub-descriptor's owner is its top-level descriptor, and subs are only ever made under a
    // top-level one, so one step always reaches the top.
    return d->sub ? static_cast<wpi_objdesc *>(d->owner) : d;
}

void obj_list_append(wpi_objdesc *d, wpi_obj *o)
{
    // Appends o at the tail of d's doubly linked list, setting the head instead of a previous node
    // when the list is empty.
    o->dprev = d->obj_last;
    o->dnext = nullptr;
    (d->obj_last != nullptr ? d->obj_last->dnext : d->obj_first) = o;
    d->obj_last = o;
    d->n_objs++;
}

void init_objdesc(wpi_con *con, wpi_objdesc *top, wpi_objdesc *d)
{
    hhead_set_magic(d, WPI_HANDLE_OBJDESC);
    wpi_init_diag(&d->diag, WPI_HANDLE_OBJDESC, d);
    di_create_mutex(&wpi_mem_mgmt, &d->mutex, __FILE__, __LINE__);
    // A top descriptor is owned by its connection and describes its own embedded type. A sub is
    // owned by top, and its caller sets its type.
    d->sub = top != nullptr ? 1 : 0;
    d->owner = top != nullptr ? static_cast<void *>(top) : static_cast<void *>(con);
    wpi_list_init(&d->subs);
    if (top == nullptr)
        d->type = &d->own;
}

// A top-level descriptor joins its connection.
void con_add_desc(wpi_con *con, wpi_objdesc *d)
{
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->objdescs, d);
    os_mutex2_exit(&con->mutex);
}

bool is_fixed_ctype(int32_t c)
{
    return wpi_ctype_is_fix_len(c) != 0;
}

// The value of one object attribute of a descriptor's type.
int32_t val_count_of(const wpi_obj *obj)
{
    // Classes count their declared attributes. Collections and arrays count their current
    // elements, records and static arrays their described count, and every other type counts 1.
    const dtype_info *t = obj->type;
    if (wpi_is_cls_type(t)) {
        const wpi_cls_desc *c = wpi_cls_of(t);
        if (wpi_is_coll_type(t))
            return static_cast<int32_t>(obj->count);
        return c != nullptr ? static_cast<int32_t>(c->decl_count) : 0;
    }
    switch (t->type) {
    case WPI_TYPE_ARRAY:
        return static_cast<int32_t>(obj->count);
    case WPI_TYPE_RECORD:
        return t->type_desc != nullptr ? static_cast<const wpi_record_desc *>(t->type_desc)->count
                                       : 0;
    case WPI_TYPE_SARRAY:
        return t->type_desc != nullptr ? static_cast<const wpi_array_desc *>(t->type_desc)->count
                                       : 0;
    default:
        return 1;
    }
}

// ---- Describing a named type ------------------------------------------------------------------

// The describe query: each identifier with its double quotes doubled, the
// whole argument written as one literal by the SQL-literal writer.
std::string describe_sql(const wpi_con *con, const char *const *ids, int n)
{
    // For schema S and name a"b the argument is "S"."a""b", with names joined by dots in the order
    // given.
    std::string arg;
    for (int i = 0; i < n; i++) {
        if (i > 0)
            arg += '.';
        arg += '"';
        for (const char *p = ids[i]; *p != '\0'; p++) {
            if (*p == '"')
                arg += '"';
            arg += *p;
        }
        arg += '"';
    }
    // The escape flag comes from the server's key settings, and is 0 when there is no server
    // record.
    uint8_t escape = con->svr != nullptr && con->svr->key.c2p_value34 != 0 ? 1 : 0;
    // lit is sized to twice the argument plus two, then cut to the length that wpi_sql_literal
    // returns.
    std::string lit(2 * arg.size() + 2, '\0');
    lit.resize(wpi_sql_literal(arg.data(), static_cast<uint32_t>(arg.size()), escape,
                               con->cnvt_info.local_code, lit.data()));
    return "SELECT SF_DESCRIBE_TYPE(" + lit + ")";
}

// The statement's first record onto the connection.
void take_first_rec(wpi_con *con, dhstmt st)
{
    // The statement is about to be freed, so its first record is copied to the connection, with
    // the text cut to 1024 bytes.
    if (st == nullptr)
        return;
    wpi_diag_rec *r = wpi_get_diag_nth_rec(&static_cast<wpi_stmt *>(st)->diag, 1);
    if (r == nullptr)
        return;
    char text[1025];
    snprintf(text, sizeof text, "%s", r->text != nullptr ? r->text : "");
    wpi_diag_add_rec(&con->diag, r->code, -1, -1, text, con->language, con->local_code);
}

// Runs the describe query and reads its one value: its length first, then
// the value into the inline buffer or, when longer, into one of exactly its
// length; the query runs once whatever the length.
int16_t run_describe(wpi_con *con, const std::string &sql, std::vector<uint8_t> &out,
                     int16_t *read_rc)
{
    dhstmt st = nullptr;
    if (wpi_alloc_stmt(con, &st) != WSQL_SUCCESS)
        return WSQL_ERROR;
    // Success with info counts as success at every step.
    auto ok = [](int16_t r) { return r == WSQL_SUCCESS || r == WSQL_SUCCESS_WITH_INFO; };
    int64_t len = 0;
    int16_t rc = wpi_exec_direct(st, sql.c_str());
    if (ok(rc))
        rc = wpi_fetch(st, nullptr);
    if (ok(rc))
        rc = wpi_get_data(st, 1, WSQL_C_BINARY, nullptr, 0, &len);
    if (ok(rc) && len >= 0) {
        // A length beyond the largest 32-bit signed value is refused as an invalid message.
        if (static_cast<uint64_t>(len) > INT32_MAX) {
            wpi_free_stmt(st);
            add_rec(&con->diag, con, WPI_ERR_INVALID_MSG);
            return WSQL_ERROR;
        }
        uint8_t inline_buf[kInlineDescribe];
        std::vector<uint8_t> exact;
        uint8_t *dst = inline_buf;
        uint32_t cap = kInlineDescribe;
        // For example, a 300-byte value is read into inline_buf, and a 2000-byte one into exact,
        // sized to 2000.
        if (len > static_cast<int64_t>(kInlineDescribe)) {
            try {
                exact.resize(static_cast<size_t>(len));
            } catch (const std::bad_alloc &) {
                wpi_free_stmt(st);
                add_rec(&con->diag, con, WPI_ERR_OUT_OF_MEMORY);
                return WSQL_ERROR;
            }
            dst = exact.data();
            cap = static_cast<uint32_t>(len);
        }
        int64_t got = 0;
        rc = wpi_get_data(st, 1, WSQL_C_BINARY, dst, cap, &got);
        if (ok(rc)) {
            // The second read gives what the first announced; a value that
            // changed its length between them is not a description.
            if (got != len) {
                wpi_free_stmt(st);
                add_rec(&con->diag, con, WPI_ERR_INVALID_MSG);
                return WSQL_ERROR;
            }
            if (dst == inline_buf)
                out.assign(inline_buf, inline_buf + len);
            else
                out.swap(exact);
            *read_rc = rc;
            wpi_free_stmt(st);
            return WSQL_SUCCESS;
        }
    }
    // A missing row, or a negative length from the first read, is reported as an unknown type.
    if (rc == WSQL_NO_DATA || (ok(rc) && len < 0)) {
        // No row, or a NULL description: the type is not known.
        wpi_free_stmt(st);
        add_rec(&con->diag, con, WPI_ERR_UNKNOWN_TYPE);
        return WSQL_ERROR;
    }
    // Any other failure passes on the statement's first record before the statement is freed.
    take_first_rec(con, st);
    wpi_free_stmt(st);
    return WSQL_ERROR;
}

int16_t desc_obj_low(wpi_con *con, const char *schema, const char *package, const char *name,
                     dhobjdesc *out)
{
    // Each name may be at most WPI_OBJ_NAME_MAX bytes long. A missing or empty name is refused,
    // while schema and package may be null.
    auto too_long = [](const char *s) { return s != nullptr && strlen(s) > WPI_OBJ_NAME_MAX; };
    if (name == nullptr || name[0] == '\0' || too_long(name) || too_long(schema) ||
        too_long(package)) {
        add_rec(&con->diag, con, WPI_ERR_INVALID_PARAMETER);
        return WSQL_ERROR;
    }
    if (out == nullptr) {
        add_rec(&con->diag, con, WPI_ERR_NULL_POINTER);
        return WSQL_ERROR;
    }
    if (con->logged_in == 0) {
        add_rec(&con->diag, con, WPI_ERR_NOT_OPENED);
        return WSQL_ERROR;
    }
    *out = nullptr;
    // out was cleared only after the argument checks, so a refused call leaves it untouched.
    const char *ids[3];
    int n = 0;
    // An empty or null schema or package is left out: package P and name T with no schema give
    // "P"."T".
    if (schema != nullptr && schema[0] != '\0')
        ids[n++] = schema;
    if (package != nullptr && package[0] != '\0')
        ids[n++] = package;
    ids[n++] = name;
    std::vector<uint8_t> bytes;
    int16_t read_rc = WSQL_SUCCESS;
    if (run_describe(con, describe_sql(con, ids, n), bytes, &read_rc) != WSQL_SUCCESS)
        return WSQL_ERROR;
    auto *d = static_cast<wpi_objdesc *>(obj_alloc(sizeof(wpi_objdesc)));
    if (d == nullptr) {
        add_rec(&con->diag, con, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    init_objdesc(con, nullptr, d);
    uint32_t off = 0;
    // wpi_type_unpack reports success as 70000. Any other result is recorded as the error, and the
    // half-built descriptor is taken down.
    int32_t rc = wpi_type_unpack(bytes.data(), static_cast<uint32_t>(bytes.size()), &off, &d->own);
    if (rc != 70000) {
        add_rec(&con->diag, con, rc);
        wpi_deinit_obj_desc(d);
        obj_free(d);
        return WSQL_ERROR;
    }
    // The descriptor joins the connection only once it is fully built, and out is set last.
    con_add_desc(con, d);
    *out = d;
    return read_rc;
}

// ---- Descriptor attributes ------------------------------------------------------------------

// The class's schema name, read once into its cache.
int32_t fetch_schema(wpi_objdesc *d, wpi_cls_desc *c)
{
    wpi_con *con = wpi_objdesc_con(d);
    dhstmt st = nullptr;
    // Without a statement, the connection's records are copied to the descriptor.
    if (wpi_alloc_stmt(con, &st) != WSQL_SUCCESS) {
        wpi_copy_diag_info(&con->diag, &d->diag);
        return WSQL_ERROR;
    }
    char sql[96];
    // schema_id is written into the query as a decimal number.
    snprintf(sql, sizeof sql, "SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=%d", c->head.schema_id);
    char cache[WPI_OBJ_NAME_SIZE] = {};
    int64_t ind = 0;
    int16_t rc = wpi_prepare(st, sql);
    if (rc == WSQL_SUCCESS || rc == WSQL_SUCCESS_WITH_INFO)
        rc = wpi_bind_param(st, 1, 4, WSQL_C_NCHAR, 2, 128, 0, cache, sizeof cache, &ind);
    if (rc == WSQL_SUCCESS || rc == WSQL_SUCCESS_WITH_INFO)
        rc = wpi_exec(st);
    // On failure the statement's records go to the descriptor and c->schema stays empty, so the
    // next request tries again. On success the name is copied into c->schema.
    if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
        wpi_copy_diag_info(&static_cast<wpi_stmt *>(st)->diag, &d->diag);
    else
        memcpy(c->schema, cache, sizeof c->schema - 1);
    wpi_free_stmt(st);
    return rc;
}

int16_t put_name(wpi_objdesc *d, const char *s, void *buf, uint32_t cap, int64_t *len)
{
    // len always gets the full name length, even when the name is cut.
    size_t n = strlen(s);
    if (len != nullptr)
        *len = static_cast<int64_t>(n);
    char *out = static_cast<char *>(buf);
    if (cap > n) {
        memcpy(out, s, n + 1);
        return WSQL_SUCCESS;
    }
    // A short buffer gets the first cap - 1 bytes and a terminator: ABCDE with cap 4 gives ABC,
    // len 5 and a 70004 record. A cap of 0 writes nothing.
    if (cap > 0) {
        memcpy(out, s, cap - 1);
        out[cap - 1] = '\0';
    }
    add_rec(&d->diag, wpi_objdesc_con(d), 70004);
    return WSQL_SUCCESS_WITH_INFO;
}

int16_t desc_attr(wpi_objdesc *d, uint32_t field, uint16_t attr, void *buf, uint32_t cap,
                  int64_t *len)
{
    if (buf == nullptr)
        return desc_err(d, WPI_ERR_INVALID_DATA_BUFFER);
    // Attributes 1 to 11 are accepted.
    if (attr == 0 || attr > 11)
        return desc_err(d, WPI_ERR_INVALID_ATTR);
    const dtype_info *own = d->type;
    const dtype_info *t = own;
    if (own == nullptr)
        return desc_err(d, WPI_ERR_INVALID_OBJ_DESC);
    // Field 0 means the descriptor's own type, and field n its (n-1)th field. An index with no
    // such field is refused.
    if (field >= 1) {
        dtype_info *f = nullptr;
        wpi_get_obj_nth_fld_type(own, field - 1, &f);
        if (f == nullptr)
            return desc_err(d, WPI_ERR_DESC_INDEX);
        t = f;
    }
    wpi_con *con = wpi_objdesc_con(d);
    auto put16 = [&](int16_t v) {
        memcpy(buf, &v, 2);
        if (len != nullptr)
            *len = 2;
        return WSQL_SUCCESS;
    };
    auto put32 = [&](int32_t v) {
        memcpy(buf, &v, 4);
        if (len != nullptr)
            *len = 4;
        return WSQL_SUCCESS;
    };
    // The collection details come from the descriptor's own type, not the field's, whichever field
    // was asked for.
    const wpi_coll_desc *own_coll = wpi_is_coll_type(own) ? wpi_cls_of(own)->coll : nullptr;
    switch (attr) {
    case WSQL_ATTR_OBJ_TYPE:
    case WSQL_ATTR_OBJ_PREC:
    case WSQL_ATTR_OBJ_SCALE: {
        desc_type f{};
        // Type, precision and scale all come from the same conversion, under the connection's
        // decimal and varchar settings.
        wpi_dtype_2_desc_type(t, &f, con->dec2doub, con->vchr_mxsz);
        return put16(attr == WSQL_ATTR_OBJ_TYPE   ? f.concise_type
                     : attr == WSQL_ATTR_OBJ_PREC ? f.precision
                                                  : f.scale);
    }
    case WSQL_ATTR_OBJ_DESC: {
        // Needs an object descriptor and a field that is itself an object; field 0 is refused.
        if (!wpi_dtype_is_obj(own))
            return desc_err(d, WPI_ERR_INVALID_ATTR);
        if (field == 0 || !wpi_dtype_is_obj(t))
            return desc_err(d, WPI_ERR_DESC_INDEX);
        // Sub-descriptors are kept on the top-level descriptor under its mutex, one per field
        // type. Asking again for the same field returns the same handle; a new one is made only on
        // the first request.
        wpi_objdesc *top = top_of(d);
        os_mutex2_enter(&top->mutex);
        wpi_objdesc *s = top->subs.first;
        while (s != nullptr && s->type != t)
            s = s->next;
        if (s == nullptr) {
            s = static_cast<wpi_objdesc *>(obj_alloc(sizeof(wpi_objdesc)));
            if (s == nullptr) {
                os_mutex2_exit(&top->mutex);
                return desc_err(d, WPI_ERR_OUT_OF_MEMORY);
            }
            init_objdesc(nullptr, top, s);
            s->type = const_cast<dtype_info *>(t);
            s->type_not_owned = 1;
            wpi_list_append(&top->subs, s);
        }
        os_mutex2_exit(&top->mutex);
        // The handle is written as a pointer, with length 8.
        memcpy(buf, &s, sizeof s);
        if (len != nullptr)
            *len = 8;
        return WSQL_SUCCESS;
    }
    case WSQL_ATTR_OBJ_FIELD_COUNT: {
        // A class counts its declared attributes, a record its fields, and anything else counts 1.
        if (wpi_is_cls_type(t) && !wpi_is_coll_type(t))
            return put32(wpi_cls_of(t) != nullptr ? static_cast<int32_t>(wpi_cls_of(t)->decl_count)
                                                  : 0);
        if (t->type == WPI_TYPE_RECORD && t->type_desc != nullptr)
            return put32(static_cast<const wpi_record_desc *>(t->type_desc)->count);
        return put32(1);
    }
    case WSQL_ATTR_OBJ_NAME:
        if (!wpi_dtype_is_obj(t))
            return desc_err(d, WPI_ERR_INVALID_ATTR);
        return put_name(d, wpi_obj_type_name(t), buf, cap, len);
    case WSQL_ATTR_OBJ_SCHAME: {
        if (!wpi_dtype_is_obj(t))
            return desc_err(d, WPI_ERR_INVALID_ATTR);
        wpi_cls_desc *c = wpi_cls_of(t);
        // A type without class details gives an empty schema name with length 0.
        if (c == nullptr) {
            if (cap > 0)
                static_cast<char *>(buf)[0] = '\0';
            if (len != nullptr)
                *len = 0;
            return WSQL_SUCCESS;
        }
        // An empty cached schema means it has not been read yet, so it is fetched on the first
        // request.
        if (c->schema[0] == '\0') {
            int16_t rc = fetch_schema(d, c);
            if (rc != WSQL_SUCCESS && rc != WSQL_SUCCESS_WITH_INFO)
                return rc;
        }
        return put_name(d, c->schema, buf, cap, len);
    }
    case WSQL_ATTR_OBJ_KEY_TYPE: {
        // -1000 marks anything but an index collection.
        if (own_coll == nullptr || own_coll->kind != WPI_COLL_INDEX)
            return put16(-1000);
        desc_type f{};
        wpi_dtype_2_desc_type(&own_coll->key, &f, con->dec2doub, con->vchr_mxsz);
        return put16(f.concise_type);
    }
    case WSQL_ATTR_OBJ_CLNT_TYPE:
        // The descriptor's collection kind, or 0 for a type that is not a collection.
        return put16(own_coll != nullptr ? static_cast<int16_t>(own_coll->kind) : 0);
    case WSQL_ATTR_OBJ_SCALE_WORD:
        return put32(t->scale);
    default:
        // The remaining attribute in range reads the collection's word, or 0 when there is no
        // collection.
        return put32(own_coll != nullptr ? own_coll->word : 0);
    }
}

int16_t free_obj_desc_low(void *h)
{
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_OBJDESC) == 0)
        return WSQL_INVALID_HANDLE;
    auto *d = static_cast<wpi_objdesc *>(h);
    wpi_diag_clear(&d->diag);
    // A sub-descriptor belongs to its top-level descriptor and cannot be freed on its own. A
    // descriptor still in use is refused too.
    if (d->sub)
        return desc_err(d, WPI_ERR_INVALID_OBJ_DESC);
    if (wpi_obj_desc_in_use(d))
        return desc_err(d, WPI_ERR_DESC_IN_USE);
    auto *con = static_cast<wpi_con *>(d->owner);
    // Out of the list first: the release of its statement must never find
    // it being taken apart.
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->objdescs, d);
    os_mutex2_exit(&con->mutex);
    wpi_deinit_obj_desc(d);
    obj_free(d);
    return WSQL_SUCCESS;
}

int32_t make_col_desc(wpi_diag *diag, wpi_con *con, const dtype_info *type, wpi_objdesc **out,
                      const void *stmt = nullptr)
{
    *out = nullptr;
    auto *d = static_cast<wpi_objdesc *>(obj_alloc(sizeof(wpi_objdesc)));
    if (d == nullptr) {
        add_rec(diag, con, WPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    init_objdesc(con, nullptr, d);
    // The type is copied along with descriptors of its own. Error -6119 is passed on as it is, and
    // any other failure is reported as out of memory.
    int32_t rc = wpi_copy_dtype_with_new_desc(&d->own, type);
    if (rc < 0) {
        add_rec(diag, con, rc == -6119 ? rc : WPI_ERR_OUT_OF_MEMORY);
        wpi_deinit_obj_desc(d);
        obj_free(d);
        return -1;
    }
    // An object blob type is presented as a class type with zero length, scale and character
    // length.
    if (wpi_is_obj_blob(&d->own)) {
        d->own.type = WPI_TYPE_CLASS;
        d->own.length = 0;
        d->own.scale = 0;
        d->own.char_length = 0;
    }
    // Only wpi_get_field_obj_desc passes a statement; the other two makers leave it null.
    d->stmt = stmt;
    con_add_desc(con, d);
    *out = d;
    return 0;
}

// ---- Object handles -----------------------------------------------------------------------------

int16_t alloc_obj_low(dhcon hcon, dhobj *out)
{
    wpi_con *con = wpi_enter_handle<wpi_con>(hcon, WSQL_HANDLE_DBC);
    if (con == nullptr)
        return WSQL_INVALID_HANDLE;
    if (out == nullptr) {
        add_rec(&con->diag, con, WPI_ERR_NULL_POINTER);
        return WSQL_ERROR;
    }
    auto *obj = static_cast<wpi_obj *>(obj_alloc(sizeof(wpi_obj)));
    if (obj == nullptr) {
        add_rec(&con->diag, con, WPI_ERR_OUT_OF_MEMORY);
        return WSQL_ERROR;
    }
    // The object gets its own mutex, and has_mutex records that it has one.
    wpi_init_obj(con, 0, nullptr, obj, 0);
    di_create_mutex(&wpi_mem_mgmt, &obj->mutex, __FILE__, __LINE__);
    obj->has_mutex = 1;
    os_mutex2_enter(&con->mutex);
    wpi_list_append(&con->objs, obj);
    os_mutex2_exit(&con->mutex);
    *out = obj;
    return WSQL_SUCCESS;
}

int16_t free_obj_low(dhobj h)
{
    wpi_obj *obj = app_obj(h);
    if (obj == nullptr)
        return WSQL_INVALID_HANDLE;
    auto *con = static_cast<wpi_con *>(obj->owner);
    // The object is taken down first and then removed from the connection's list under its mutex.
    wpi_deinit_obj(obj);
    os_mutex2_enter(&con->mutex);
    wpi_list_remove(&con->objs, obj);
    os_mutex2_exit(&con->mutex);
    obj_free(obj);
    return WSQL_SUCCESS;
}

int16_t bind_low(dhobj h, dhobjdesc hd)
{
    wpi_obj *obj = app_obj(h);
    if (obj == nullptr)
        return WSQL_INVALID_HANDLE;
    // The descriptor's magic is checked before the object's bound state.
    if (hd == nullptr || hhead_magic_valid(hd, WPI_HANDLE_OBJDESC) == 0)
        return obj_err(obj, WPI_ERR_INVALID_OBJ_DESC);
    // An object binds to one descriptor at a time; a second bind is refused until it is unbound.
    if (obj->desc != nullptr)
        return obj_err(obj, WPI_ERR_OBJ_BOUND);
    auto *d = static_cast<wpi_objdesc *>(hd);
    // desc and type are set before wpi_gen_obj_val_fld runs and are cleared again if it fails, so
    // a failed bind leaves the object unbound.
    obj->desc = d;
    obj->type = d->type;
    int32_t rc = wpi_gen_obj_val_fld(obj);
    if (rc < 0) {
        obj->desc = nullptr;
        obj->type = nullptr;
        return obj_err(obj, rc);
    }
    os_mutex2_enter(&d->mutex);
    // The object joins the descriptor's list under the descriptor's mutex.
    obj_list_append(d, obj);
    os_mutex2_exit(&d->mutex);
    return WSQL_SUCCESS;
}

int16_t unbind_low(dhobj h)
{
    wpi_obj *obj = app_obj(h);
    if (obj == nullptr)
        return WSQL_INVALID_HANDLE;
    wpi_unbind_obj(obj);
    return WSQL_SUCCESS;
}

int16_t set_val_low(dhobj h, uint32_t field, uint16_t ctype, void *data, int64_t length)
{
    wpi_obj *obj = app_obj(h);
    if (obj == nullptr)
        return WSQL_INVALID_HANDLE;
    if (obj->desc == nullptr)
        return obj_err(obj, WPI_ERR_OBJ_TYPE_UNKNOWN);
    // Values of kind 2 are cleared before any application value is set.
    if (obj->val_kind == 2)
        wpi_clear_obj_val(obj);
    if (field == 0)
        return obj_err(obj, WPI_ERR_DESC_INDEX);
    const dtype_info *t = obj->type;
    const wpi_coll_desc *co = wpi_is_coll_type(t) ? wpi_cls_of(t)->coll : nullptr;
    // Index collections take values only through wpi_set_indtab_node.
    if (co != nullptr && co->kind == WPI_COLL_INDEX)
        return obj_err(obj, WPI_ERR_INVALID_OPERATION);
    if (t->type == WPI_TYPE_ARRAY || co != nullptr) {
        // Arrays and collections grow one slot at a time: with count 3, field 4 adds a slot and
        // field 5 is refused. Other types keep a fixed count.
        if (field > uint64_t(obj->count) + 1)
            return obj_err(obj, WPI_ERR_DESC_INDEX);
        if (field == uint64_t(obj->count) + 1) {
            int32_t rc = wpi_inc_obj_val_fld(&obj->count, &obj->vals, 1);
            if (rc < 0)
                return obj_err(obj, rc);
        }
    } else if (field > obj->count) {
        return obj_err(obj, WPI_ERR_DESC_INDEX);
    }
    // The kind goes to 1 before a slot is touched, so that a release reads
    // the slots as records of the application.
    obj->val_kind = 1;
    void *&slot = obj->vals[field - 1];
    auto *rec = static_cast<obj_val_rec *>(slot);
    // A length of -1 frees the slot's record and leaves the slot null, which reads back as NULL.
    if (length == -1) {
        obj_free(rec);
        slot = nullptr;
        return WSQL_SUCCESS;
    }
    if (rec == nullptr) {
        rec = static_cast<obj_val_rec *>(obj_alloc(sizeof(obj_val_rec)));
        if (rec == nullptr)
            return obj_err(obj, WPI_ERR_OUT_OF_MEMORY);
        slot = rec;
    }
    // The record keeps the caller's pointer, not a copy of its bytes, so a later read sees the
    // caller's bytes as they are at that time.
    rec->ctype = static_cast<int16_t>(ctype);
    rec->data = data;
    rec->len = length;
    return WSQL_SUCCESS;
}

int16_t set_node_low(dhobj h, uint16_t kctype, void *key, int64_t klen, uint16_t vctype, void *val,
                     int64_t vlen)
{
    wpi_obj *obj = app_obj(h);
    if (obj == nullptr)
        return WSQL_INVALID_HANDLE;
    if (obj->desc == nullptr)
        return obj_err(obj, WPI_ERR_OBJ_TYPE_UNKNOWN);
    if (obj->val_kind == 2)
        wpi_clear_obj_val(obj);
    const dtype_info *t = obj->type;
    const wpi_coll_desc *co = wpi_is_coll_type(t) ? wpi_cls_of(t)->coll : nullptr;
    // Only index collections take nodes.
    if (co == nullptr || co->kind != WPI_COLL_INDEX)
        return obj_err(obj, WPI_ERR_NOT_SUPPORTED);
    int32_t kt = co->key.type;
    // Keys of these types are compared as text. Any other key is compared by its pointer value.
    bool str = (kt >= 0 && kt <= 2) || kt == 12 || (kt >= 17 && kt <= 19);
    int64_t kl = klen;
    // A text key given with WPI_NTS takes its length from strlen. A text key longer than the
    // declared key length is refused.
    if (str && kl == WPI_NTS && key != nullptr)
        kl = static_cast<int64_t>(strlen(static_cast<const char *>(key)));
    if (str && kl > co->key.length)
        return obj_err(obj, WPI_ERR_INVALID_DATA_LENGTH);
    for (obj_indtab_node *n = obj->node_first; n != nullptr; n = n->next) {
        bool same;
        // Text keys match when their lengths agree and their bytes compare equal ignoring case; an
        // empty key matches an empty key.
        if (str) {
            int64_t nl = n->key_len;
            if (nl == WPI_NTS && n->key != nullptr)
                nl = static_cast<int64_t>(strlen(static_cast<const char *>(n->key)));
            same = nl == kl && kl >= 0 &&
                   (kl == 0 ||
                    (n->key != nullptr && key != nullptr &&
                     strncasecmp(static_cast<const char *>(n->key), static_cast<const char *>(key),
                                 static_cast<size_t>(kl)) == 0));
        } else {
            // Other keys match on the low 32 bits of the pointer value, so the key's value is
            // carried in the pointer itself.
            same = static_cast<int32_t>(reinterpret_cast<intptr_t>(n->key)) ==
                   static_cast<int32_t>(reinterpret_cast<intptr_t>(key));
        }
        // A matching key has its value replaced, and the count does not change.
        if (same) {
            n->val_ctype = static_cast<int16_t>(vctype);
            n->val = val;
            n->val_len = vlen;
            obj->val_kind = 1;
            return WSQL_SUCCESS;
        }
    }
    // A new key gets a node at the tail, with its length stored as given (WPI_NTS included), and
    // both the node count and the value count grow by one.
    auto *n = static_cast<obj_indtab_node *>(obj_alloc(sizeof(obj_indtab_node)));
    if (n == nullptr)
        return obj_err(obj, WPI_ERR_OUT_OF_MEMORY);
    n->key_ctype = kctype;
    n->key = key;
    n->key_len = klen;
    n->val_ctype = static_cast<int16_t>(vctype);
    n->val = val;
    n->val_len = vlen;
    n->prev = obj->node_last;
    (obj->node_last != nullptr ? obj->node_last->next : obj->node_first) = n;
    obj->node_last = n;
    obj->n_nodes++;
    obj->count++;
    obj->val_kind = 1;
    return WSQL_SUCCESS;
}

bool overlaps(const void *a, uint64_t an, const void *b, uint64_t bn)
{
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    // The ranges are half-open, and an empty range never overlaps: a range a of 10 bytes at 100
    // overlaps b at 105 but not b at 110.
    return an > 0 && bn > 0 && x < y + bn && y < x + an;
}

int16_t get_val_low(dhobj h, uint32_t field, uint16_t ctype_in, void *buf, uint32_t cap,
                    int64_t *len)
{
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_OBJ) == 0)
        return WSQL_INVALID_HANDLE;
    auto *obj = static_cast<wpi_obj *>(h);
    // Only values of kind 1, set by the application, or kind 2 can be read. Any other kind answers
    // WSQL_INVALID_HANDLE.
    if (obj->val_kind != 1 && obj->val_kind != 2)
        return WSQL_INVALID_HANDLE;
    // Nested objects need no descriptor, while application objects must be bound.
    if (!obj->nested && obj->desc == nullptr)
        return obj_err(obj, WPI_ERR_OBJ_TYPE_UNKNOWN);
    const dtype_info *t = obj->type;
    dtype_info *ft = nullptr;
    // Fields run from 1 to count, and each must have a type.
    if (field == 0 || field > obj->count || t == nullptr ||
        (wpi_get_obj_nth_fld_type(t, field - 1, &ft), ft == nullptr))
        return obj_err(obj, WPI_ERR_DESC_INDEX);
    void *slot = obj->vals != nullptr ? obj->vals[field - 1] : nullptr;
    const wpi_coll_desc *co = wpi_is_coll_type(t) ? wpi_cls_of(t)->coll : nullptr;
    // For an index collection holding kind 2 values, the slot is an entry whose value holds the
    // data.
    if (slot != nullptr && obj->val_kind == 2 && co != nullptr && co->kind == WPI_COLL_INDEX)
        slot = static_cast<obj_indtab_entry *>(slot)->value;
    // An object field is read as a handle, and the C type must be the one that its kind calls for.
    if (wpi_dtype_is_obj_low(ft->type)) {
        int16_t want = ft->type == WPI_TYPE_ARRAY    ? WSQL_C_ARRAY
                       : ft->type == WPI_TYPE_RECORD ? WSQL_C_RECORD
                       : ft->type == WPI_TYPE_SARRAY ? WSQL_C_SARRAY
                       : wpi_is_coll_type(ft)        ? WSQL_C_ARRAY
                                                     : WSQL_C_CLASS;
        if (ctype_in != want)
            return obj_err(obj, WPI_ERR_INVALID_C_TYPE);
        if (slot != nullptr) {
            // The handle is the application's data pointer for kind 1 and the slot itself for kind
            // 2. A cap of 0 skips the size check, and the length reported is the pointer size.
            void *handle = obj->val_kind == 1 ? static_cast<obj_val_rec *>(slot)->data : slot;
            if (buf != nullptr) {
                if (cap != 0 && cap < sizeof handle)
                    return obj_err(obj, WPI_ERR_INVALID_DATA_BUFFER);
                memcpy(buf, &handle, sizeof handle);
            }
            if (len != nullptr)
                *len = sizeof handle;
            return WSQL_SUCCESS;
        }
    }
    // A null slot, including an object field with no value, reads as NULL: length -1, which needs
    // a length pointer.
    if (slot == nullptr) {
        if (len == nullptr)
            return obj_err(obj, WPI_ERR_IND_PTR);
        *len = -1;
        return WSQL_SUCCESS;
    }
    wpi_con *con = wpi_obj_con(obj);
    zone_info zone;
    wpi_init_zone_info(&zone, con);
    int16_t ctype = static_cast<int16_t>(ctype_in);
    // Narrow text is produced as NCHAR without a terminator, and wide text as NCHAR in UTF-16.
    if (ctype_in == WSQL_C_CHAR) {
        ctype = WSQL_C_NCHAR;
        zone.nul_term = 0;
    } else if (ctype_in == WSQL_C_WCHAR) {
        ctype = WSQL_C_NCHAR;
        zone.local_code = PG_UTF16;
    }
    if (obj->val_kind == 1) {
        const auto *rec = static_cast<const obj_val_rec *>(slot);
        // With no buffer only the length is reported, along with a 70004 record and success with
        // info.
        if (buf == nullptr || cap == 0) {
            if (len != nullptr)
                *len = rec->len;
            add_rec(&obj->diag, con, 70004);
            return WSQL_SUCCESS_WITH_INFO;
        }
        // Application values are returned as their raw bytes. A negative length, one beyond cap,
        // or a source overlapping the buffer answers WSQL_INVALID_HANDLE without a record.
        if (rec->len < 0 || rec->len > cap || overlaps(buf, cap, rec->data, uint64_t(rec->len)))
            return WSQL_INVALID_HANDLE;
        if (rec->len > 0)
            memcpy(buf, rec->data, static_cast<size_t>(rec->len));
        // Fixed-length C types report cap as the length; others report the stored length.
        if (len != nullptr)
            *len = is_fixed_ctype(ctype) ? cap : rec->len;
        return WSQL_SUCCESS;
    }
    const auto *cell = static_cast<const obj_val_cell *>(slot);
    if (buf == nullptr || cap == 0) {
        if (len != nullptr)
            *len = cell->len;
        add_rec(&obj->diag, con, 70004);
        return WSQL_SUCCESS_WITH_INFO;
    }
    // Kind 2 values are converted from their stored form by wpi_dtype2ctype under the object's
    // svr_sel.
    zone.svr_sel = obj->svr_sel;
    // The connection's formats serve date, time and interval values only:
    // the other fields take the rest of what attaching gives without the
    // format lock.
    const bool fmts = (ft->type >= 14 && ft->type <= 16) || (ft->type >= 20 && ft->type <= 23) ||
                      ft->type == 26 || ft->type == 27;
    if (fmts) {
        wpi_set_dynamic_zone_info(&zone, con, nullptr);
    } else {
        zone.client_tz = con->time_zone;
        memcpy(zone.num_chars, con->num_chars, 3);
        zone.svr_compat_mode = con->svr_compat_mode;
    }
    int32_t consumed = 0;
    int64_t written = 0, full = 0;
    int32_t rc = wpi_dtype2ctype(ft, cell->data, static_cast<uint32_t>(cell->len), ctype, buf, cap,
                                 &zone, 0, &consumed, &written, &full);
    // The dynamic zone info taken for the formats is released after the conversion, whatever its
    // result.
    if (fmts)
        wpi_release_dynamic_zone_info(&zone, con);
    // The length is set to the full converted size before the result is checked, so it is reported
    // on failure too.
    if (len != nullptr)
        *len = full;
    if (rc < 0)
        return obj_err(obj, rc);
    // Any positive result other than 70000 is recorded as information; 70000 itself is plain
    // success.
    if (rc > 70000 || (rc > 0 && rc < 70000)) {
        add_rec(&obj->diag, con, rc);
        return WSQL_SUCCESS_WITH_INFO;
    }
    return WSQL_SUCCESS;
}

int16_t get_attr_low(dhobj h, uint16_t attr, int32_t *buf, int64_t *len)
{
    if (h == nullptr || hhead_magic_valid(h, WPI_HANDLE_OBJ) == 0)
        return WSQL_INVALID_HANDLE;
    auto *obj = static_cast<wpi_obj *>(h);
    wpi_diag_clear(&obj->diag);
    if (buf == nullptr)
        return obj_err(obj, WPI_ERR_INVALID_DATA_BUFFER);
    if (!obj->nested && obj->desc == nullptr)
        return obj_err(obj, WPI_ERR_OBJ_TYPE_UNKNOWN);
    // The value count is the only attribute that can be read.
    if (attr != WSQL_ATTR_OBJ_VAL_COUNT)
        return obj_err(obj, WPI_ERR_INVALID_ATTR);
    *buf = val_count_of(obj);
    if (len != nullptr)
        *len = 4;
    return WSQL_SUCCESS;
}

} // namespace

// ---- Shared with the rest of the interface ------------------------------------------------------

wpi_con *wpi_objdesc_con(const wpi_objdesc *d)
{
    // A sub-descriptor reaches its connection through its top-level owner.
    if (d->sub)
        d = static_cast<const wpi_objdesc *>(d->owner);
    return static_cast<wpi_con *>(d->owner);
}

// A descriptor lives until it is freed or its connection logs out, longer
// than the statement whose column type it describes: it always holds a copy
// of the type, never the statement's blocks.
int32_t wpi_get_obj_desc(wpi_diag *diag, wpi_con *con, const dtype_info *type, wpi_objdesc **out)
{
    // All three makers share make_col_desc; only the field form records the statement.
    return make_col_desc(diag, con, type, out);
}

int32_t wpi_get_obj_desc_with_new_desc(wpi_diag *diag, wpi_con *con, const dtype_info *type,
                                       wpi_objdesc **out)
{
    return make_col_desc(diag, con, type, out);
}

int32_t wpi_get_field_obj_desc(wpi_diag *diag, wpi_con *con, const void *stmt,
                               const dtype_info *type, wpi_objdesc **out)
{
    return make_col_desc(diag, con, type, out, stmt);
}

void wpi_con_free_objs(wpi_con *con)
{
    // Under the connection's mutex, objects are taken down before descriptors, so any descriptor
    // an object is bound to still exists while the object goes.
    os_mutex2_enter(&con->mutex);
    while (con->objs.first != nullptr) {
        wpi_obj *o = con->objs.first;
        wpi_list_remove(&con->objs, o);
        wpi_deinit_obj(o);
        obj_free(o);
    }
    while (con->objdescs.first != nullptr) {
        wpi_objdesc *d = con->objdescs.first;
        wpi_list_remove(&con->objdescs, d);
        wpi_deinit_obj_desc(d);
        obj_free(d);
    }
    os_mutex2_exit(&con->mutex);
}

// ---- Exported calls -----------------------------------------------------------------------------

WV_EXPORT int16_t wpi_desc_obj(dhcon con, const char *schema, const char *name, dhobjdesc *objdesc)
{
    // No package: the named type is looked up by schema and name alone.
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_desc_obj", con, wpi_args(schema, name, wpi_arg::out_hdl{WPI_HANDLE_OBJDESC, objdesc}),
        [&](wpi_con *c) { return desc_obj_low(c, schema, nullptr, name, objdesc); });
}

WV_EXPORT int16_t wpi_desc_obj2(dhcon con, const char *schema, const char *package,
                                const char *name, dhobjdesc *objdesc)
{
    // Traced under the same name as wpi_desc_obj, with the package added to its arguments.
    return wpi_entry<wpi_con, WPI_CALL>(
        "wpi_desc_obj", con,
        wpi_args(schema, package, name, wpi_arg::out_hdl{WPI_HANDLE_OBJDESC, objdesc}),
        [&](wpi_con *c) { return desc_obj_low(c, schema, package, name, objdesc); });
}

WV_EXPORT int16_t wpi_free_obj_desc(dhobjdesc objdesc)
{
    return wpi_call_free("wpi_free_obj_desc", WPI_HANDLE_OBJDESC, objdesc,
                         [&] { return free_obj_desc_low(objdesc); });
}

WV_EXPORT int16_t wpi_get_obj_desc_attr(dhobjdesc objdesc, uint32_t field, uint16_t attribute,
                                        void *buffer, uint32_t buffer_length, int64_t *length)
{
    return wpi_entry<wpi_objdesc, WPI_CALL>(
        "wpi_get_obj_desc_attr", objdesc,
        wpi_args(field, wpi_arg::named(attribute, wpi_trc_get_obj_desc_attr_id), buffer,
                 buffer_length, length),
        [&](wpi_objdesc *d) {
            return desc_attr(d, field, attribute, buffer, buffer_length, length);
        });
}

WV_EXPORT int16_t wpi_alloc_obj(dhcon con, dhobj *obj)
{
    return wpi_call_alloc("wpi_alloc_obj", WSQL_HANDLE_DBC, con, WPI_HANDLE_OBJ, obj,
                          [&] { return alloc_obj_low(con, obj); });
}

WV_EXPORT int16_t wpi_free_obj(dhobj obj)
{
    return wpi_call_free("wpi_free_obj", WPI_HANDLE_OBJ, obj, [&] { return free_obj_low(obj); });
}

WV_EXPORT int16_t wpi_bind_obj_desc(dhobj obj, dhobjdesc objdesc)
{
    // No handle is given to wpi_entry, because bind_low checks both handles itself.
    return wpi_entry<void, WPI_TRACED>(
        "wpi_bind_obj_desc", nullptr,
        wpi_args(wpi_arg::hdl{WPI_HANDLE_OBJ, obj}, wpi_arg::hdl{WPI_HANDLE_OBJDESC, objdesc}),
        [&] { return bind_low(obj, objdesc); });
}

WV_EXPORT int16_t wpi_unbind_obj_desc(dhobj obj)
{
    // Goes through wpi_call_free, the same path as the release calls.
    return wpi_call_free("wpi_unbind_obj_desc", WPI_HANDLE_OBJ, obj,
                         [&] { return unbind_low(obj); });
}

WV_EXPORT int16_t wpi_set_obj_val(dhobj obj, uint32_t field, uint16_t c_type, void *data,
                                  int64_t length)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_set_obj_val", nullptr,
        wpi_args(wpi_arg::hdl{WPI_HANDLE_OBJ, obj}, field,
                 wpi_arg::named(c_type, wpi_trc_get_c_type), data, length),
        [&] { return set_val_low(obj, field, c_type, data, length); });
}

WV_EXPORT int16_t wpi_set_indtab_node(dhobj obj, uint16_t key_c_type, void *key, int64_t key_length,
                                      uint16_t value_c_type, void *value, int64_t value_length)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_set_indtab_node", nullptr,
        wpi_args(wpi_arg::hdl{WPI_HANDLE_OBJ, obj}, wpi_arg::named(key_c_type, wpi_trc_get_c_type),
                 key, key_length, wpi_arg::named(value_c_type, wpi_trc_get_c_type), value,
                 value_length),
        [&] {
            return set_node_low(obj, key_c_type, key, key_length, value_c_type, value,
                                value_length);
        });
}

WV_EXPORT int16_t wpi_get_obj_val(dhobj obj, uint32_t field, uint16_t c_type, void *buffer,
                                  uint32_t buffer_length, int64_t *length)
{
    return wpi_entry<void, WPI_TRACED>(
        "wpi_get_obj_val", nullptr,
        wpi_args(wpi_arg::hdl{WPI_HANDLE_OBJ, obj}, field,
                 wpi_arg::named(c_type, wpi_trc_get_c_type), buffer, buffer_length, length),
        [&] { return get_val_low(obj, field, c_type, buffer, buffer_length, length); });
}

WV_EXPORT int16_t wpi_get_obj_attr(dhobj obj, uint32_t field, uint16_t attribute, int32_t *buffer,
                                   uint32_t buffer_length, int64_t *length)
{
    // field and buffer_length are traced but not used, since get_attr_low writes a single 32-bit
    // count.
    return wpi_entry<void, WPI_TRACED>(
        "wpi_get_obj_attr", nullptr,
        wpi_args(wpi_arg::hdl{WPI_HANDLE_OBJ, obj}, field,
                 wpi_arg::named(attribute, wpi_trc_get_obj_attr_id), buffer, buffer_length, length),
        [&] { return get_attr_low(obj, attribute, buffer, length); });
}
