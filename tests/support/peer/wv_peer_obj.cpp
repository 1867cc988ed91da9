// Object columns of the test peer.
//
// This is test code: nothing of it is part of the library.
#include "wv_peer_obj.h"

#include "wv_peer_rows.h"

namespace wvpeer
{

namespace
{

// Writes the low 16 bits of v, low byte first, and drops any higher bits, so 0x12345 becomes 45
// 23.
void put16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes four bytes, low byte first, so 150 becomes 96 00 00 00.
void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes a 2-byte length, then the name's bytes with no terminator.
void put_name(Bytes &b, const std::string &n)
{
    put16(b, static_cast<uint32_t>(n.size()));
    b.insert(b.end(), n.begin(), n.end());
}

// Builds a 12-byte member entry: the code word, the length word, then a zero word. For example,
// plain(2, 20) gives 02 00 00 00 14 00 00 00 00 00 00 00.
Bytes plain(uint32_t code, uint32_t len)
{
    Bytes b;
    put32(b, code);
    put32(b, len);
    put32(b, 0);
    return b;
}

// PERSON in the server's form.
Bytes person_form()
{
    Bytes b;
    put32(b, 119);
    put_name(b, "PERSON");
    put32(b, 150); // schema id
    put32(b, 0);
    put32(b, 0); // an ordinary class
    put32(b, 0);
    // The count of 3 covers ID, NAME and the ADDR description written inline after them. That
    // description starts with its own code word and name, then four zero words and its own count
    // of 2 for CITY and ZIP.
    put16(b, 3);
    Bytes id = plain(7, 4), name = plain(2, 20);
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), name.begin(), name.end());
    put32(b, 121);
    put_name(b, "ADDR");
    for (int i = 0; i < 4; i++)
        put32(b, 0);
    put16(b, 2);
    Bytes city = plain(2, 10), zip = plain(7, 4);
    b.insert(b.end(), city.begin(), city.end());
    b.insert(b.end(), zip.begin(), zip.end());
    return b;
}

// A text field is the byte pair 0, 1, then a 2-byte length, then the text's bytes. "Ada" takes 4 +
// 3 = 7 bytes.
void text_field(Bytes &b, const std::string &s)
{
    b.push_back(0);
    b.push_back(1);
    put16(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// An integer field uses the same pair and a length of 4, then the value low byte first. 1815 gives
// 00 01 04 00 17 07 00 00.
void int_field(Bytes &b, int32_t v)
{
    b.push_back(0);
    b.push_back(1);
    put16(b, 4);
    put32(b, static_cast<uint32_t>(v));
}

// A PERSON value in its byte form.
Bytes person_value(int32_t id, const std::string &name, const std::string &city, int32_t zip)
{
    // The nested record is built first so that its full size, head included, can be written into
    // rec[0]. For "London" and 1815 that is 4 + 10 + 8 = 22. The size is one byte, so it only
    // holds totals up to 255.
    Bytes rec;
    put32(rec, 0);
    text_field(rec, city);
    int_field(rec, zip);
    rec[0] = static_cast<uint8_t>(rec.size());
    // The outer value has a five-byte head whose b[1] is filled with the total size at the end.
    // For Ada in London this is 5 + 8 + 7 + 2 + 22 = 44.
    Bytes b{0, 0, 0, 0, 0};
    int_field(b, id);
    text_field(b, name);
    b.push_back(0);
    b.push_back(1);
    b.insert(b.end(), rec.begin(), rec.end());
    b[1] = static_cast<uint8_t>(b.size());
    return b;
}

// A row-format record of one field, as a row block carries it.
Bytes one_field_row(const std::optional<Bytes> &v, size_t r, uint16_t level)
{
    // Uses the same layout as block_row for a single column, but takes the field's bytes as given:
    // two zero bytes, the row id, two zero bytes, then a 2-byte length and the bytes. A NULL is
    // written as the length 0xFFFE with no bytes. At level 12, row 0 with a 3-byte value takes 2 +
    // 12 + 2 + 2 + 3 = 21 bytes.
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
    // The reply gets no rows here, so the description can sit between its column record and the
    // rows appended below.
    q.exec = query_reply(q.cols, {}, static_cast<int64_t>(values.size()), level);
    // The description follows the column record, the rows follow it.
    q.exec.body.insert(q.exec.body.end(), type_form.begin(), type_form.end());
    for (const Bytes &row : q.rows)
        q.exec.body.insert(q.exec.body.end(), row.begin(), row.end());
    // Only a field at offset 35 is changed, and it is set to the number of values, since every row
    // travels in this reply.
    for (auto &f : q.exec.fields)
        if (f.offset == 35)
            f.value = static_cast<int64_t>(values.size());
    return q;
}

SqlResult obj_batch_query(const DescRec &col, const Bytes &type_form,
                          const std::vector<std::optional<Bytes>> &values)
{
    SqlResult q;
    q.kind = 160;
    q.cols = {col};
    q.prepare.body = type_form;
    for (const std::optional<Bytes> &v : values) {
        // The payload is the column's type word and then one cell. A NULL is a word of 0 plus one
        // flag byte of 0. A value is a word of 1, a zero blank word, the length and the bytes.
        Bytes p;
        put16(p, col.type);
        if (!v) {
            put32(p, 0);
            p.push_back(0);
        } else {
            put32(p, 1);
            put32(p, 0);
            put32(p, static_cast<uint32_t>(v->size()));
            p.insert(p.end(), v->begin(), v->end());
        }
        // The item header is 4 + 2 + 4 + 4 + 1 = 15 bytes, hence the two length words of 15 +
        // payload. A 3-byte value makes a 17-byte payload, so each length word is 32.
        Bytes item;
        put32(item, 1);
        put16(item, 1);
        put32(item, static_cast<uint32_t>(15 + p.size()));
        put32(item, static_cast<uint32_t>(15 + p.size()));
        item.push_back(0);
        item.insert(item.end(), p.begin(), p.end());
        q.rows.push_back(item);
    }
    const int64_t total = static_cast<int64_t>(values.size());
    q.exec = query_reply(q.cols, {}, total);
    q.exec.body.insert(q.exec.body.end(), type_form.begin(), type_form.end());
    for (const Bytes &it : q.rows)
        q.exec.body.insert(q.exec.body.end(), it.begin(), it.end());
    // The reply's fields are replaced outright, not patched. Offset 35 holds the total, as it does
    // in make_query's batch form when the execute reply carries every row.
    q.exec.fields = {{22, 2, 1}, {24, 8, total}, {35, 4, total}, {43, 1, 2}};
    return q;
}

SqlResult describe_answer(const Bytes &type_form)
{
    DescRec col;
    col.type = 18; // VARBINARY
    col.prec = 8188;
    col.name = "SF_DESCRIBE_TYPE";
    // The VARBINARY column has no description of its own, so type_form goes in as the single value
    // and the form argument stays empty.
    return obj_query(col, {}, {type_form});
}

SqlResult obj_param_stmt(const DescRec &param, const Bytes &type_form)
{
    SqlResult q;
    q.kind = 162;
    q.params = {param};
    q.prepare.body = type_form;
    // The statement has no execute body; the prepare body carries the description after the
    // parameter's record.
    return q;
}

SqlResult schema_answer(const std::optional<std::string> &name)
{
    SqlResult q;
    q.kind = 162;
    DescRec out;
    out.type = 2;
    out.prec = 128;
    q.params = {out};
    // Header 32 set: the body holds the output section, one value.
    q.exec.fields = {{32, 2, 1}};
    // Writes a value count of 1, then the name as a 2-byte length and its bytes, or 0xFFFE for
    // NULL, the same marker the row fields use.
    put32(q.exec.body, 1);
    if (name) {
        put16(q.exec.body, static_cast<uint32_t>(name->size()));
        q.exec.body.insert(q.exec.body.end(), name->begin(), name->end());
    } else {
        put16(q.exec.body, 0xFFFE);
    }
    return q;
}

void add_object_results(std::map<std::string, SqlResult> &results)
{
    // The one PERSON form is shared by all three entries. The keys must match the statement text
    // exactly, quotes included, and they replace any entries already stored under them.
    const Bytes form = person_form();
    results["SELECT SF_DESCRIBE_TYPE('\"PERSON\"')"] = describe_answer(form);
    DescRec col;
    col.type = 119;
    col.prec = 0;
    col.name = "P";
    results["SELECT P FROM PEOPLE"] = obj_query(
        col, form,
        {person_value(1, "Ada", "London", 1815), person_value(2, "Alan", "Wilmslow", 1912)});
    results["INSERT INTO PEOPLE VALUES(?)"] = obj_param_stmt(col, form);
}

} // namespace wvpeer
