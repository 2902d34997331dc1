/*
 * Exercises an object archive by storing the classes of a small image map through CArchive and
 * comparing exact bytes. Expected streams are written as hex text that Bytes turns into a vector;
 * the same bytes, whole, cut short or altered, are then loaded back. Classes and objects share one
 * run of ids, counted from 1 in order of first appearance, so expected tags and offsets shift when
 * a field, class name or write order changes. ExampleMap, Store, Load and LoadCause form the path
 * for whole maps, and g_live shows whether a failed load left objects behind. Later tests take
 * strings, counts, scalars, misuse and run-time class lookup separately.
 */
#include "archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Cause = CArchiveException::Cause;

// Objects of the classes below that are alive; every load, failed or not,
// must leave it where it was.
int g_live = 0;
// A member of this type makes its holder count itself. Declaring a copy constructor and destructor
// suppresses the implicit move constructor, so a move counts as a new object and the total
// balances when the source dies. Assignment creates nothing and must leave g_live alone.
struct Counted {
    Counted() { ++g_live; }
    Counted(const Counted&) { ++g_live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --g_live; }
};

// A small image-map class set with the record layout of the data file.
class CQShape : public CObject {
    // The dynamic form gives type information but no creation by name: CreateObject returns null
    // and FromName does not find the class. A stream that names it must therefore fail with
    // badClass.
    QLM_DECLARE_DYNAMIC(CQShape)
    virtual int Kind() const = 0;
};
QLM_IMPLEMENT_DYNAMIC(CQShape, CObject)

class CQRect : public CQShape {
    QLM_DECLARE_SERIAL(CQRect)
    int Kind() const override { return m_kind; }
    // Both branches must keep the same order, as the record carries no field names. It takes 52
    // bytes: 16 for the rectangle, 4 for the kind, 8 for the size and 24 for the six pen values.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << m_rect << m_kind << m_minSize;
            for (DWORD v : m_pen) ar << v;
        } else {
            ar >> m_rect >> m_kind >> m_minSize;
            for (DWORD& v : m_pen) ar >> v;
        }
    }

    // These defaults are part of the expected bytes: MakeArea sets just the rectangle, so kind,
    // size and pen appear in kArea1 and kArea2 exactly as initialised here.
    RECT m_rect{};
    std::int32_t m_kind = 0;
    SIZE m_minSize{};
    // Pen style, width, colour, filled, hatch, fill colour.
    DWORD m_pen[6] = {6, 1, 0, 0, 0xFFFFFFFF, 0x00FFFFFF};
    Counted m_counted;
};
// The schema number 10 goes into the class record as 0A 00; a record with another number, such as
// 0B 00, fails with badSchema.
QLM_IMPLEMENT_SERIAL(CQRect, CQShape, 10)

class CQAnchor : public CObject {
    QLM_DECLARE_SERIAL(CQAnchor)
    void Serialize(CArchive& ar) override {
        // An empty string still takes one length byte, so a default anchor adds 3 bytes after its
        // tag.
        if (ar.IsStoring()) ar << m_url << m_target << m_name;
        else ar >> m_url >> m_target >> m_name;
    }

    std::string m_url, m_target, m_name;
    Counted m_counted;
};
QLM_IMPLEMENT_SERIAL(CQAnchor, CObject, 10)

class CQIMArea : public CObject {
    QLM_DECLARE_SERIAL(CQIMArea)
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            // The throw without an argument carries the cause generic, which the misuse test
            // expects.
            if (!m_shape) qlm::ThrowArchiveException();
            ar.WriteObject(m_shape.get());
            // The link is a plain member but is written as an object of its own, with a tag and an
            // id. A later WriteObject of the same address is then stored as a reference to that
            // id.
            ar.WriteObject(&m_link);
            ar << m_alt;
        } else {
            // Asking for the base class admits a CQRect; a stream that puts a CQIMArea here ends
            // in badClass.
            m_shape = ar.ReadOwnedObject<CQShape>();
            std::unique_ptr<CQAnchor> link = ar.ReadOwnedObject<CQAnchor>();
            // The link is held by value, so a null tag has nowhere to go and has to be refused
            // before the copy below dereferences it.
            if (!link) qlm::ThrowArchiveException(CArchiveException::badIndex);
            m_link = *link;
            ar >> m_alt;
        }
    }

    std::unique_ptr<CQShape> m_shape;
    CQAnchor m_link;
    std::string m_alt;
};
QLM_IMPLEMENT_SERIAL(CQIMArea, CObject, 10)

// A class that can hold itself, for nesting depth.
class CQNode : public CObject {
    QLM_DECLARE_SERIAL(CQNode)
    void Serialize(CArchive& ar) override {
        // A null child is written as the null tag, which ends the chain on loading. Each level
        // calls Serialize again, so the length of the chain is also the depth of the recursion.
        if (ar.IsStoring()) ar.WriteObject(m_child.get());
        else m_child = ar.ReadOwnedObject<CQNode>();
    }
    std::unique_ptr<CQNode> m_child;
};
QLM_IMPLEMENT_SERIAL(CQNode, CObject, 10)

struct ImageMap {
    std::vector<std::unique_ptr<CQIMArea>> areas;
    std::int32_t current = -1;

    void Serialize(CArchive& ar) {
        if (ar.IsStoring()) {
            ar.WriteObjectArray(areas);
            ar << current;
        } else {
            // Nothing changes unless the whole map was read.
            std::vector<std::unique_ptr<CQIMArea>> loaded;
            std::int32_t index;
            ar.ReadObjectArray(loaded);
            ar >> index;
            // Everything that can throw is behind us here: a vector move and an integer assignment
            // cannot fail, so both fields change together or not at all.
            areas = std::move(loaded);
            current = index;
        }
    }
};

// 9320 is 0x2468, so a stream begins with 68 24 00 00.
constexpr DWORD kMark = 9320;

std::unique_ptr<CQIMArea> MakeArea(RECT rect, const char* url, const char* alt) {
    auto area = std::make_unique<CQIMArea>();
    // Held as a CQRect until its rectangle is set, because the area's pointer knows just the base
    // class.
    auto shape = std::make_unique<CQRect>();
    shape->m_rect = rect;
    area->m_shape = std::move(shape);
    area->m_link.m_url = url;
    area->m_alt = alt;
    return area;
}

ImageMap ExampleMap(bool twoAreas) {
    ImageMap map;
    map.areas.push_back(MakeArea({10, 10, 50, 40}, "a.htm", "x"));
    if (twoAreas) map.areas.push_back(MakeArea({1, 2, 3, 4}, "", ""));
    map.current = 0;
    return map;
}

std::vector<BYTE> Store(ImageMap& map) {
    std::vector<BYTE> out;
    CArchive ar(&out);
    // The mark lies outside ImageMap::Serialize, so code that calls Serialize directly has to
    // write or read these 4 bytes first.
    ar << kMark;
    map.Serialize(ar);
    return out;
}

// Loads a data file; the map is replaced only when all of it was read.
void Load(const std::vector<BYTE>& bytes, ImageMap& map) {
    CArchive ar(bytes);
    DWORD mark;
    ar >> mark;
    // A fatal assertion returns from this function alone; the caller carries on, with its map
    // untouched.
    ASSERT_EQ(mark, kMark);
    map.Serialize(ar);
    // Leftover bytes would mean that the storing and loading branches disagree about a field.
    EXPECT_EQ(ar.GetBytesRemaining(), 0u);
}

// Hex bytes ("0A000000" or "0A 00") and "quoted" ASCII.
std::vector<BYTE> Bytes(std::string_view text) {
    std::vector<BYTE> out;
    // Input must be well formed: hex digits in pairs and each quote closed. The index moves on by
    // one for a blank, past the closing quote for text, and by two for a byte.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\n') {
            ++i;
        } else if (c == '"') {
            const std::size_t end = text.find('"', i + 1);
            out.insert(out.end(), text.begin() + i + 1, text.begin() + end);
            i = end + 1;
        } else {
            // Digits are taken in stream order, not as a number: "0A000000" gives 0A 00 00 00,
            // which is 10 as a little-endian DWORD.
            out.push_back(BYTE(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

// The worked example of the format: one rectangle area (112 bytes).
const std::string kArea1 = R"(
    FF FF 0A 00 08 00 "CQIMArea"
    FF FF 0A 00 06 00 "CQRect"
    0A000000 0A000000 32000000 28000000
    00000000
    00000000 00000000
    06000000 01000000 00000000 00000000 FFFFFFFF FFFFFF00
    FF FF 0A 00 08 00 "CQAnchor"
    05 "a.htm" 00 00
    01 "x")";
// A second area of the same classes: class ids 1, 3, 5 as tags.
const std::string kArea2 = R"(
    01 80
    03 80
    01000000 02000000 03000000 04000000
    00000000
    00000000 00000000
    06000000 01000000 00000000 00000000 FFFFFFFF FFFFFF00
    05 80
    00 00 00
    00)";
// Must stay below kArea1, since objects in one source file are initialised in order of definition.
// The sizes add up as 4 for the mark, 2 for the count, 102 for the area and 4 for the current
// index: 112.
const std::string kOneArea = "68240000 0100" + kArea1 + " 00000000";
// The second area starts at 6 + 102 = 108 and takes 62 bytes, as its three class records shrink to
// 2-byte tags.
const std::string kTwoAreas = "68240000 0200" + kArea1 + kArea2 + " 00000000";

TEST(ArchiveTest, WorkedExampleStoresAndLoadsByteForByte) {
    ImageMap map = ExampleMap(false);
    const std::vector<BYTE> bytes = Store(map);
    ASSERT_EQ(bytes.size(), 112u);
    EXPECT_EQ(bytes, Bytes(kOneArea));

    ImageMap loaded;
    Load(bytes, loaded);
    ASSERT_EQ(loaded.areas.size(), 1u);
    const CQIMArea& area = *loaded.areas[0];
    // The pointer form of the cast yields null for a wrong class, which the next line can report.
    const auto* rect = dynamic_cast<const CQRect*>(area.m_shape.get());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->m_rect, (RECT{10, 10, 50, 40}));
    EXPECT_EQ(area.m_link.m_url, "a.htm");
    EXPECT_EQ(area.m_link.m_target, "");
    EXPECT_EQ(area.m_alt, "x");
    EXPECT_EQ(loaded.current, 0);
    // Storing the loaded map again also covers the fields not compared above, such as the pen and
    // the target.
    EXPECT_EQ(Store(loaded), bytes);
}

TEST(ArchiveTest, LaterObjectsUseClassTagsAndIdsCountClassesAndObjects) {
    ImageMap map = ExampleMap(true);
    std::vector<BYTE> bytes;
    {
        // The same archive has to write the map and the extra references, since ids hold within
        // one archive. The block ends it before the bytes are compared.
        CArchive ar(&bytes);
        ar << kMark;
        map.Serialize(ar);
        // Ids: classes 1, 3, 5; first area 2, its shape 4, its link 6; second area 7.
        ar.WriteObject(map.areas[1].get());
        ar.WriteObject(map.areas[0]->m_shape.get());
        ar.WriteObject(&map.areas[0]->m_link);
    }
    // The three extra objects are already known, so each costs just its 2-byte id: 7, 4 and 6.
    EXPECT_EQ(bytes, Bytes(kTwoAreas + " 07 00 04 00 06 00"));

    ImageMap loaded;
    CArchive ar(bytes);
    DWORD mark;
    ar >> mark;
    loaded.Serialize(ar);
    ASSERT_EQ(loaded.areas.size(), 2u);
    EXPECT_EQ(static_cast<const CQRect&>(*loaded.areas[1]->m_shape).m_rect, (RECT{1, 2, 3, 4}));
    // The areas went to their owner, so no later reference may reach them.
    try {
        // The next tag is 07 00, the second area. Its id is valid, but ReadObjectArray handed the
        // object to the vector, so the answer is badIndex.
        ar.ReadObject(nullptr);
        FAIL() << "back-reference to an owned object accepted";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
    }
}

// The class takes id 1 and the anchor id 2, so the second write is 02 00 and the null pointer 00
// 00.
TEST(ArchiveTest, SharedObjectIsWrittenOnceAndLoadsAsTheSamePointer) {
    CQAnchor anchor;
    anchor.m_url = "u";
    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        ar.WriteObject(&anchor);
        ar.WriteObject(&anchor);
        ar.WriteObject(nullptr);
    }
    EXPECT_EQ(bytes, Bytes(R"(FF FF 0A 00 08 00 "CQAnchor" 01 "u" 00 00  02 00  00 00)"));

    {
        CArchive ar(bytes);
        // ReadObject returns a plain pointer, so the test takes ownership of the first result. The
        // second read yields the same address and must not be wrapped again.
        std::unique_ptr<CQAnchor> first(ar.ReadObject<CQAnchor>());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_url, "u");
        EXPECT_EQ(ar.ReadObject<CQAnchor>(), first.get());
        EXPECT_EQ(ar.ReadObject<CQAnchor>(), nullptr);
    }
    struct Case {
        const char* name;
        bool ownFirst, ownSecond, secondAsRect;
        Cause cause;
    } cases[] = {
        {"owned first, shared second", true, false, false, CArchiveException::badIndex},
        {"shared first, owned second", false, true, false, CArchiveException::badIndex},
        {"second of the wrong class", false, false, true, CArchiveException::badClass},
    };
    // The second tag is a back-reference in each case. An object is either owned by one reader or
    // shared, and mixing the two is badIndex; a shared anchor requested as a CQRect is badClass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CArchive ar(bytes);
        std::unique_ptr<CQAnchor> first =
            c.ownFirst ? ar.ReadOwnedObject<CQAnchor>()
                       : std::unique_ptr<CQAnchor>(ar.ReadObject<CQAnchor>());
        try {
            if (c.secondAsRect) ar.ReadObject<CQRect>();
            else if (c.ownSecond) ar.ReadOwnedObject<CQAnchor>();
            else ar.ReadObject<CQAnchor>();
            ADD_FAILURE() << "accepted";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
        }
    }
    // The loaded anchors are gone by now, including those whose second read threw.
    EXPECT_EQ(g_live, 1);  // only `anchor`
}

// Loads into a map that already has two areas, so a partial change would show. Returns none if the
// load succeeds; the map dies on return, which lets callers expect g_live to be 0.
Cause LoadCause(const std::vector<BYTE>& bytes) {
    ImageMap map = ExampleMap(true);
    try {
        CArchive ar(bytes);
        DWORD mark;
        ar >> mark;
        map.Serialize(ar);
    } catch (const CArchiveException& e) {
        // A failed load leaves the map as it was.
        EXPECT_EQ(map.areas.size(), 2u);
        return e.m_cause;
    }
    return CArchiveException::none;
}

// Tries the lengths 0 to 111, so the stream stops inside the mark, count, tags, names, strings and
// final index in turn. At 6 bytes the count 1 is read but nothing follows it, which is already
// endOfFile.
TEST(ArchiveTest, EveryCutOfTheExampleEndsTheFile) {
    const std::vector<BYTE> bytes = Bytes(kOneArea);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(LoadCause({bytes.begin(), bytes.begin() + n}), CArchiveException::endOfFile);
        EXPECT_EQ(g_live, 0);
    }
}

TEST(ArchiveTest, AlteredCopiesOfTheExampleGiveTheirCause) {
    // Offsets in the one-area stream: 4 count, 6 area class record (8 schema,
    // 10 name length, 12 name), 20 shape tag (22 schema, 24 name length),
    // 84 link tag, 98 URL, 106 ALT; in the two-area stream 108 is the second area.
    struct Case {
        const char* name;
        bool twoAreas;
        // Where to cut and how many bytes to drop; the inserted bytes may be more or fewer, so the
        // rest of the stream shifts. Replacing a whole 12-byte shape record by a 2-byte tag still
        // leaves its 52 bytes of fields in place.
        std::size_t offset, erase;
        // A class tag is the id with the top bit set, so 01 80 is class 1. FF 7F announces a
        // 4-byte tag, where 01 00 00 80 means the same class. A count of FF FF likewise takes the
        // next four bytes: in "huge count" these are FF FF 0A 00, or 720895, far more than the
        // bytes left.
        const char* insert;
        Cause cause;
    } cases[] = {
        {"area schema", false, 8, 2, "0B 00", CArchiveException::badSchema},
        {"shape schema", false, 22, 2, "28 00", CArchiveException::badSchema},
        {"unknown class name", false, 19, 1, "78", CArchiveException::badClass},
        {"abstract class by name", false, 24, 8, R"(07 00 "CQShape")", CArchiveException::badClass},
        {"class name of 65 bytes", false, 10, 2, "41 00", CArchiveException::badClass},
        {"empty class name", false, 10, 2, "00 00", CArchiveException::badClass},
        {"shape of the area's class", false, 20, 12, "01 80", CArchiveException::badClass},
        {"long shape tag of the area's class", false, 20, 12, "FF 7F 01 00 00 80",
         CArchiveException::badClass},
        {"class tag naming an object", false, 20, 12, "02 80", CArchiveException::badIndex},
        {"class tag out of range", false, 20, 12, "09 80", CArchiveException::badIndex},
        {"class tag zero", false, 20, 12, "00 80", CArchiveException::badIndex},
        {"long class tag out of range", false, 20, 12, "FF 7F 09 00 00 80",
         CArchiveException::badIndex},
        {"object tag naming a class", false, 20, 12, "01 00", CArchiveException::badIndex},
        {"shape refers to its own area", false, 20, 12, "02 00", CArchiveException::badIndex},
        {"long object tag out of range", false, 20, 12, "FF 7F 40 00 00 00",
         CArchiveException::badIndex},
        {"missing link", false, 84, 14, "00 00", CArchiveException::badIndex},
        {"huge count", false, 4, 2, "FF FF", CArchiveException::endOfFile},
        {"huge long count", false, 4, 2, "FF FF FF FF FF 7F", CArchiveException::endOfFile},
        {"huge string length", false, 98, 1, "FF FF FF F0 FF FF 7F", CArchiveException::endOfFile},
        {"huge wide string length", false, 98, 1, "FF FE FF FF FF FF F0 FF FF 7F",
         CArchiveException::endOfFile},
        {"second area repeats the first", true, 108, 2, "02 00", CArchiveException::badIndex},
        {"null second area", true, 108, 2, "00 00", CArchiveException::badIndex},
        {"second area of the shape's class", true, 108, 2, "03 80", CArchiveException::badClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = Bytes(c.twoAreas ? kTwoAreas : kOneArea);
        // Checked before the erase, whose iterators must not run past the end.
        ASSERT_LE(c.offset + c.erase, bytes.size());
        bytes.erase(bytes.begin() + c.offset, bytes.begin() + c.offset + c.erase);
        const std::vector<BYTE> insert = Bytes(c.insert);
        bytes.insert(bytes.begin() + c.offset, insert.begin(), insert.end());
        EXPECT_EQ(LoadCause(bytes), c.cause);
        EXPECT_EQ(g_live, 0);
    }
}

// Ten levels load and a thousand are refused, so a short stream cannot drive the recursion as deep
// as it likes.
TEST(ArchiveTest, NestingDeeperThanAnyRecordIsRefused) {
    for (int depth : {10, 1000}) {
        SCOPED_TRACE(depth);
        std::string text = R"(FF FF 0A 00 06 00 "CQNode")";
        // Tag 01 80 starts another CQNode inside the previous one; the loop begins at 1 because
        // the class record already opened the first node.
        for (int i = 1; i < depth; ++i) text += " 01 80";
        text += " 00 00";
        const std::vector<BYTE> bytes = Bytes(text);
        CArchive ar(bytes);
        if (depth == 10) {
            EXPECT_NE(ar.ReadOwnedObject<CQNode>(), nullptr);
            EXPECT_EQ(ar.GetBytesRemaining(), 0u);
        } else {
            EXPECT_THROW(ar.ReadOwnedObject<CQNode>(), CArchiveException);
        }
    }
}

// A short tag has 15 bits for the id, and 0x7FFF is taken as the sign of a long tag. So 0x7FFE is
// the last id with a short form.
TEST(ArchiveTest, IdsAbove0x7FFEUseTheLongTags) {
    // Class CQAnchor is id 1, the anchors ids 2..0x8000, class CQRect 0x8001,
    // the rectangles 0x8002 and 0x8003.
    constexpr int kAnchors = 0x7FFF;
    // The anchors have to stay alive while the archive is in use, since the stream refers back to
    // them; anchors[i] gets id i + 2.
    std::vector<std::unique_ptr<CQAnchor>> anchors;
    for (int i = 0; i < kAnchors; ++i) anchors.push_back(std::make_unique<CQAnchor>());
    CQRect rect1, rect2;
    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        for (const auto& a : anchors) ar.WriteObject(a.get());
        ar.WriteObject(&rect1);
        ar.WriteObject(&rect2);
        // Index 0x7FFC is id 0x7FFE and still short, index 0x7FFD is id 0x7FFF and the first long
        // one, and rect1 is id 0x8002. Together they take 2 + 6 + 6 = 14 bytes.
        ar.WriteObject(anchors[0x7FFC].get());
        ar.WriteObject(anchors[0x7FFD].get());
        ar.WriteObject(&rect1);
    }
    // The first anchor takes 14 bytes of class record and 3 empty strings, 17 in all; each later
    // one has a 2-byte tag and 3 strings, 5 in all.
    const std::size_t rectStart = 17 + (kAnchors - 1) * 5;
    const std::size_t rectFields = 52;
    ASSERT_EQ(bytes.size(), rectStart + 12 + rectFields + 6 + rectFields + 14);
    const auto slice = [&](std::size_t at, std::size_t n) {
        return std::vector<BYTE>(bytes.begin() + at, bytes.begin() + at + n);
    };
    EXPECT_EQ(slice(rectStart, 6), Bytes("FF FF 0A 00 06 00"));
    // The second rectangle needs the long class tag: 0x80000000 joined with class id 0x8001,
    // lowest byte first.
    EXPECT_EQ(slice(rectStart + 12 + rectFields, 6), Bytes("FF 7F 01 80 00 80"));
    EXPECT_EQ(slice(bytes.size() - 14, 14), Bytes("FE 7F  FF 7F FF 7F 00 00  FF 7F 02 80 00 00"));

    CArchive ar(bytes);
    std::vector<std::unique_ptr<CObject>> loaded;
    // The two extra reads fetch the rectangles, so loaded[kAnchors] is rect1.
    for (int i = 0; i < kAnchors + 2; ++i)
        loaded.emplace_back(ar.ReadObject(QLM_RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(loaded.back()->IsKindOf(QLM_RUNTIME_CLASS(CQRect)));
    EXPECT_EQ(ar.ReadObject<CQAnchor>(), loaded[0x7FFC].get());
    EXPECT_EQ(ar.ReadObject<CQAnchor>(), loaded[0x7FFD].get());
    EXPECT_EQ(ar.ReadObject<CQShape>(), loaded[kAnchors].get());
    EXPECT_EQ(ar.GetBytesRemaining(), 0u);
}

// The length is one byte up to 254; FF leads to a WORD, and FF FF in that WORD leads to a DWORD.
// The WORD value 0xFFFE marks a wide string, so a length of 0xFFFE already has to use the DWORD,
// while 0xFFFD still fits the WORD.
TEST(ArchiveTest, StringLengthPrefixes) {
    struct Case {
        std::size_t length;
        const char* prefix;
    } cases[] = {
        {0, "00"},
        {254, "FE"},
        {255, "FF FF 00"},
        {0xFFFD, "FF FD FF"},
        {0xFFFE, "FF FF FF FE FF 00 00"},
        {0xFFFF, "FF FF FF FF FF 00 00"},
        {0x10000, "FF FF FF 00 00 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'a');
        std::vector<BYTE> bytes;
        CArchive(&bytes) << text;
        const std::vector<BYTE> prefix = Bytes(c.prefix);
        ASSERT_EQ(bytes.size(), prefix.size() + c.length);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));

        CArchive ar(bytes);
        std::string back;
        ar >> back;
        EXPECT_EQ(back, text);
        EXPECT_EQ(ar.GetBytesRemaining(), 0u);
    }
}

// Strings are UTF-8 in memory and converted on the way: the two Chinese characters are 6 bytes
// there but 4 in the stream. The second string is checked by its round trip alone.
TEST(ArchiveTest, StringsAreGb18030OnTheWireAndTheWideFormIsRead) {
    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        ar << std::string("中文") << std::string("€ 😀 ü");
    }
    const std::vector<BYTE> chinese = Bytes("04 D6 D0 CE C4");
    // Guards the comparison below, which reads that many bytes from the output.
    ASSERT_GE(bytes.size(), chinese.size());
    EXPECT_TRUE(std::equal(chinese.begin(), chinese.end(), bytes.begin()));
    {
        CArchive ar(bytes);
        std::string a, b;
        ar >> a >> b;
        EXPECT_EQ(a, "中文");
        EXPECT_EQ(b, "€ 😀 ü");
    }

    struct Case {
        // FF FE FF marks the wide form, after which the length steps start afresh and count 16-bit
        // units: 02 is followed by 4 bytes, 2D 4E and 61 00.
        const char* bytes;
        const char* text;  // null: end of file
    } cases[] = {
        {"FF FE FF 02 2D 4E 61 00", "中a"},
        {"FF FE FF 00", ""},
        {"FF FE FF FF 02 00 2D 4E 61 00", "中a"},
        {"FF FE FF FF FF FF 02 00 00 00 2D 4E 61 00", "中a"},
        {"FF FE FF 02 2D 4E 61", nullptr},
        {"FF FE FF FF 00 01 2D 4E", nullptr},
        {"05 61 62", nullptr},
        {"FF 00", nullptr},
        {"FF FF FF 01 00 00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<BYTE> in = Bytes(c.bytes);
        CArchive ar(in);
        // A preset value shows that a failed read leaves the target string as it was.
        std::string text = "unchanged";
        try {
            ar >> text;
            ASSERT_NE(c.text, nullptr);
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(ar.GetBytesRemaining(), 0u);
        } catch (const CArchiveException& e) {
            EXPECT_EQ(c.text, nullptr);
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
            EXPECT_EQ(text, "unchanged");
        }
    }
}

// Each scalar has a distinct value, so a swapped byte or field order shows up in the comparison.
TEST(ArchiveTest, ScalarsHaveFixedLittleEndianSizes) {
    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        ar << BYTE(0x01) << WORD(0x0302) << std::int16_t(-2) << std::int32_t(-3)
           << DWORD(0x07060504) << 1.5f << 2.25 << RECT{1, 2, 3, 4} << POINT{5, -6} << SIZE{7, 8};
    }
    // The hex is in stream order: 0x0302 is stored as 02 03, -2 as FE FF, and 1.5f, whose bits are
    // 0x3FC00000, as 00 00 C0 3F.
    EXPECT_EQ(bytes, Bytes("01 0203 FEFF FDFFFFFF 04050607 0000C03F 0000000000000240 "
                           "01000000 02000000 03000000 04000000 05000000 FAFFFFFF "
                           "07000000 08000000"));
    CArchive ar(bytes);
    BYTE b;
    WORD w;
    std::int16_t s;
    std::int32_t i;
    DWORD d;
    float f;
    double g;
    RECT r;
    POINT p;
    SIZE z;
    ar >> b >> w >> s >> i >> d >> f >> g >> r >> p >> z;
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(w, 0x0302);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(d, 0x07060504u);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(g, 2.25);
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(p, (POINT{5, -6}));
    EXPECT_EQ(z, (SIZE{7, 8}));
    EXPECT_EQ(ar.GetBytesRemaining(), 0u);
    // With nothing left, even a single byte has to throw.
    EXPECT_THROW(ar >> b, CArchiveException);
}

// Numbers whose width depends on the build (or that have none) must be cast.
template <typename T>
constexpr bool kStorable = requires(CArchive& ar, T v) {
    // Neither line is executed; the constant is true when both operators compile for the type.
    ar << v;
    ar >> v;
};
enum Colour { kRed };
static_assert(kStorable<int> && kStorable<DWORD> && kStorable<WORD> && kStorable<BYTE>);
// LONG is accepted while long is refused below, so LONG must be a 32-bit type other than long in
// this build.
static_assert(kStorable<COLORREF> && kStorable<BOOL> && kStorable<LONG> && kStorable<double>);
static_assert(!kStorable<long> && !kStorable<unsigned long> && !kStorable<std::size_t>);
static_assert(!kStorable<long long> && !kStorable<bool> && !kStorable<char>);
// An unscoped enum converts to an integer by itself, so its rejection needs its own check.
static_assert(!kStorable<Colour>);

// Counts start with a WORD instead of a byte. FF FF leads to a DWORD, so 0xFFFE is the last short
// count and 0xFFFF takes six bytes.
TEST(ArchiveTest, CountsAndTheirBoundaries) {
    struct Case {
        DWORD count;
        const char* prefix;
    } cases[] = {
        {0, "00 00"},
        {0xFFFE, "FE FF"},
        {0xFFFF, "FF FF FF FF 00 00"},
        {0x10000, "FF FF 00 00 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<BYTE> bytes;
        CArchive(&bytes).WriteCount(c.count);
        EXPECT_EQ(bytes, Bytes(c.prefix));
        // A count needs at least as many bytes behind it.
        bytes.resize(bytes.size() + c.count);
        EXPECT_EQ(CArchive(bytes).ReadCount(), c.count);
        if (c.count > 0) {
            // One byte fewer than the count is enough for refusal, before the caller can reserve
            // space for elements that cannot exist.
            bytes.pop_back();
            try {
                CArchive(bytes).ReadCount();
                ADD_FAILURE() << "accepted";
            } catch (const CArchiveException& e) {
                EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
            }
        }
    }
}

TEST(ArchiveTest, MisuseIsRefusedWithItsCause) {
    std::vector<BYTE> bytes;
    // Turns the outcome of a call into a value: the cause of the exception, or none if the call
    // went through.
    const auto cause = [](auto&& f) {
        try {
            f();
        } catch (const CArchiveException& e) {
            return e.m_cause;
        }
        return CArchiveException::none;
    };
    CArchive storing(&bytes);
    CArchive loading(bytes);
    std::string text;
    // Holds one null pointer; an object array has no place for null elements, although WriteObject
    // itself accepts null.
    std::vector<std::unique_ptr<CQAnchor>> withNull(1);
    CQIMArea noShape;
    EXPECT_EQ(cause([&] { storing >> text; }), CArchiveException::writeOnly);
    EXPECT_EQ(cause([&] { loading << DWORD(1); }), CArchiveException::readOnly);
    EXPECT_EQ(cause([&] { loading.WriteObject(nullptr); }), CArchiveException::readOnly);
    EXPECT_EQ(cause([&] { storing.WriteObjectArray(withNull); }), CArchiveException::generic);
    EXPECT_EQ(cause([&] { storing.WriteObject(&noShape); }), CArchiveException::generic);
}

// Lookup needs the full name in the right case, and finds just the classes that can be created by
// name.
TEST(ArchiveTest, RuntimeClassesAreFoundByExactNameOnlyWhenSerializable) {
    EXPECT_EQ(CRuntimeClass::FromName("CQRect"), QLM_RUNTIME_CLASS(CQRect));
    EXPECT_EQ(CRuntimeClass::FromName("CQIMArea"), QLM_RUNTIME_CLASS(CQIMArea));
    EXPECT_EQ(CRuntimeClass::FromName("cqrect"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CQRec"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CQShape"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CObject"), nullptr);

    EXPECT_TRUE(QLM_RUNTIME_CLASS(CQRect)->IsDerivedFrom(QLM_RUNTIME_CLASS(CQShape)));
    EXPECT_TRUE(QLM_RUNTIME_CLASS(CQRect)->IsDerivedFrom(QLM_RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(QLM_RUNTIME_CLASS(CQShape)->IsDerivedFrom(QLM_RUNTIME_CLASS(CQRect)));
    EXPECT_FALSE(QLM_RUNTIME_CLASS(CQAnchor)->IsDerivedFrom(QLM_RUNTIME_CLASS(CQShape)));
    // An abstract class has no way to be created, so the answer is null and not an exception.
    EXPECT_EQ(QLM_RUNTIME_CLASS(CQShape)->CreateObject(), nullptr);

    std::unique_ptr<CObject> obj(QLM_RUNTIME_CLASS(CQRect)->CreateObject());
    ASSERT_NE(obj, nullptr);
    // The object is held through CObject, so this shows that the class is found from the object
    // and not from the pointer's type.
    EXPECT_EQ(obj->GetRuntimeClass(), QLM_RUNTIME_CLASS(CQRect));
    EXPECT_TRUE(obj->IsKindOf(QLM_RUNTIME_CLASS(CQShape)));
    EXPECT_FALSE(obj->IsKindOf(QLM_RUNTIME_CLASS(CQAnchor)));
    EXPECT_EQ(obj->GetRuntimeClass()->m_schema, 10);
}

} // namespace
