// Object columns of the test peer.
//
// This is test code: nothing of it is part of the library.
#include "wv_peer_obj.h"

#include "wv_peer_rows.h"

namespace wvpeer
{

namespace
{

void put16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A row-format record of one field, as a row block carries it.
Bytes one_field_row(const std::optional<Bytes> &v, size_t r, uint16_t level)
{
    Bytes b(2, 0);
    Bytes id = row_id(r);
    if (level < 9)
        id.assign(id.end() - 8, id.end());
    b.insert(b.end(), id.begin(), id.end());
    b.resize(b.size() + 2, 0);
    if (!v) {
        put16(b, 0xFFFE);
        return b;
    }
    put16(b, static_cast<uint32_t>(v->size()));
    b.insert(b.end(), v->begin(), v->end());
    return b;
}

} // namespace

SqlResult obj_query(const DescRec &col, const Bytes &type_form,
                    const std::vector<std::optional<Bytes>> &values, uint16_t level)
{
    SqlResult q;
    q.kind = 160;
    q.cols = {col};
    q.prepare.body = type_form;
    for (size_t r = 0; r < values.size(); r++)
        q.rows.push_back(one_field_row(values[r], r, level));
    q.exec = query_reply(q.cols, {}, static_cast<int64_t>(values.size()), level);
    // The description follows the column record, the rows follow it.
    q.exec.body.insert(q.exec.body.end(), type_form.begin(), type_form.end());
    for (const Bytes &row : q.rows)
        q.exec.body.insert(q.exec.body.end(), row.begin(), row.end());
    for (auto &f : q.exec.fields)
        if (f.offset == 35)
            f.value = static_cast<int64_t>(values.size());
    return q;
}

SqlResult describe_answer(const Bytes &type_form)
{
    DescRec col;
    col.type = 18; // VARBINARY
    col.prec = 8188;
    col.name = "SF_DESCRIBE_TYPE";
    return obj_query(col, {}, {type_form});
}

SqlResult obj_param_stmt(const DescRec &param, const Bytes &type_form)
{
    SqlResult q;
    q.kind = 162;
    q.params = {param};
    q.prepare.body = type_form;
    return q;
}

} // namespace wvpeer
