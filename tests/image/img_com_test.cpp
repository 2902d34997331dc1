/*
 * Checks that a CImgCom survives a round trip through an archive, and when a COwnedPtr deletes the
 * object it holds, counted by a small CObject subclass.
 */
#include "img_com.h"
#include "owned_ptr.h"

#include "archive.h"

#include <gtest/gtest.h>

namespace {

TEST(ImgCom, SerialisesFlagAndText) {
    CImgCom comment;
    comment.SetEnabled(1);
    comment.SetText("注释 text");
    std::vector<BYTE> bytes;
    {
        CArchive out(&bytes);
        comment.Serialize(out);
    }
    CImgCom loaded;
    // An archive built on a pointer and size reads, so the same Serialize call now loads.
    CArchive in(bytes.data(), bytes.size());
    loaded.Serialize(in);
    EXPECT_EQ(loaded.IsEnabled(), 1);
    EXPECT_EQ(loaded.Text(), "注释 text");
    loaded.Clear();
    EXPECT_EQ(loaded.IsEnabled(), 0);
    EXPECT_TRUE(loaded.Text().empty());
}

// Counts its deletions.
class Counted : public CObject {
public:
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }

private:
    int* m_deleted;
};

TEST(OwnedPtr, AttachingTheSameObjectDeletesNothing) {
    int deleted = 0;
    COwnedPtr holder;
    CObject* out = nullptr;
    EXPECT_EQ(*holder.Get(&out), nullptr);
    auto* a = new Counted(&deleted);
    holder.Attach(a);
    // Deleting the old object before comparing would leave the holder with a dangling pointer.
    holder.Attach(a);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(*holder.Get(&out), a);
    holder.Attach(new Counted(&deleted)); // replaces and deletes a
    EXPECT_EQ(deleted, 1);
    holder.Reset();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(holder.IsEmpty());
    // An attached null still counts as content; Reset is what empties the holder.
    holder.Attach(nullptr);
    EXPECT_FALSE(holder.IsEmpty());
}

} // namespace
