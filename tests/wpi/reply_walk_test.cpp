// The walk of object type descriptions that the reply checks and readers
// share: each form of the description table, nested, whole and a byte
// short, and the bound on the nesting that keeps a hostile reply from
// running the walk's recursion off the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codec.h"
#include "special_fixture.h"
#include "wpi/core/obj.h"
#include "wpi/wire/reply_walk.h"

namespace reply_walk_test
{
namespace
{

using wpitest::cat;
using wpitest::le16;
using wpitest::le32;
using wvpeer::Bytes;

Bytes append(Bytes b, const std::vector<Bytes> &parts)
{
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes head(int32_t code, const std::string &name)
{
    return cat({le32(static_cast<uint32_t>(code)), wpitest::name16(wpitest::text(name))});
}

// A plain type: its code and 8 bytes.
Bytes plain(int32_t code = 2)
{
    return cat({le32(static_cast<uint32_t>(code)), le32(10), le32(0)});
}

// An array (117) or static array (122): 20 bytes, then the element.
Bytes array(int32_t code, const Bytes &elem)
{
    return cat({head(code, "ARR"), Bytes(20, 0), elem});
}

// A record (121): 18 bytes whose last two count the fields.
Bytes record(const std::vector<Bytes> &fields)
{
    return append(cat({head(121, "REC"), Bytes(16, 0), le16(static_cast<uint16_t>(fields.size()))}),
                  fields);
}

// A class (119) of a kind other than 4: 16 bytes (the kind at 8), a count,
// the fields.
Bytes klass(const std::vector<Bytes> &fields)
{
    return append(cat({head(119, "CLS"), le32(7), le32(0), le32(1), le32(0),
                       le16(static_cast<uint16_t>(fields.size()))}),
                  fields);
}

// A collection class (kind 4): 12 bytes whose i16 at 10 is the collection
// kind, 4 bytes, then for an index-by table (3) the key and the element,
// else the element.
Bytes collection(int16_t ckind, const std::vector<Bytes> &parts)
{
    return append(cat({head(119, "COL"), le32(7), le32(0), le32(4), le32(0), le32(0), le32(0),
                       le16(0), le16(static_cast<uint16_t>(ckind)), le32(0)}),
                  parts);
}

// Walks a description with a byte behind it: true when it holds together,
// and then it must end where it was built to end.
bool walks(const Bytes &d)
{
    Bytes in(d);
    in.push_back(0xEE);
    wv::ByteReader r(in.data(), in.size());
    if (!wpi_walk_type_desc(r))
        return false;
    EXPECT_EQ(r.pos(), d.size());
    return true;
}

Bytes nested(int levels)
{
    Bytes d = plain();
    for (int i = 0; i < levels; i++)
        d = array(117, d);
    return d;
}

TEST(TypeDescWalk, EveryFormWholeAndAByteShort)
{
    struct Case {
        const char *name;
        Bytes desc;
    } const cases[] = {
        {"plain", plain()},
        {"array", array(117, plain())},
        {"static array", array(122, plain(7))},
        {"record of two", record({plain(), array(117, plain())})},
        {"record of none", record({})},
        {"class of a record", klass({record({plain()}), plain()})},
        {"index-by table: key and element", collection(3, {plain(7), record({plain()})})},
        {"nested table: element", collection(1, {array(122, plain())})},
        {"nesting of every form",
         record({klass({collection(3, {plain(), array(117, record({plain()}))})}), plain()})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(walks(c.desc));
        Bytes cut(c.desc.begin(), c.desc.end() - 1);
        wv::ByteReader r(cut.data(), cut.size());
        EXPECT_FALSE(wpi_walk_type_desc(r));
    }
    // A count the bytes left cannot hold fails, whatever comes first.
    Bytes many = record({plain()});
    wv::store_le16(many.data() + 4 + 2 + 3 + 16, 0xFFFF);
    wv::ByteReader r(many.data(), many.size());
    EXPECT_FALSE(wpi_walk_type_desc(r));
}

// The nesting is bounded: a description nested past the bound is refused
// before the walk goes deeper, as the reader that builds the type refuses
// it.
TEST(TypeDescWalk, NestingIsBounded)
{
    EXPECT_TRUE(walks(nested(WPI_TYPE_DESC_DEPTH_MAX)));
    Bytes deep = nested(WPI_TYPE_DESC_DEPTH_MAX + 1);
    wv::ByteReader r(deep.data(), deep.size());
    EXPECT_FALSE(wpi_walk_type_desc(r));
    // Thousands of levels fit a reply: still refused, not walked.
    Bytes huge = nested(1000);
    wv::ByteReader h(huge.data(), huge.size());
    EXPECT_FALSE(wpi_walk_type_desc(h));
}

} // namespace
} // namespace reply_walk_test
