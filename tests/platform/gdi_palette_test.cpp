/*
 * Exercises a process-wide table that maps typed ids to shared objects, and the palette calls
 * whose handles live in it. A palette is created from a description, read back through its handle
 * and deleted, after which the handle is dead. The table outlives each test, so the tests free
 * what they add.
 */
#include "gdi_palette.h"
#include "handle_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using qlm::HandleKind;
using qlm::HandleTable;

// Gives the channels different values so that swapped fields or shifted entries show up: entry 12
// is red 12, green 243, blue 36, flags 0.
LOGPALETTE Ramp(WORD count) {
    LOGPALETTE p;
    p.palNumEntries = count;
    for (WORD i = 0; i < count; ++i)
        p.palPalEntry.push_back({BYTE(i), BYTE(255 - i), BYTE(i * 3), BYTE(i & 1)});
    return p;
}

TEST(HandleTable, IdsAreNonZeroTypedAndNotReusedAfterFree) {
    HandleTable& table = HandleTable::Instance();
    const HANDLE32 a = table.Add(HandleKind::Palette, std::make_shared<int>(7));
    ASSERT_NE(a, 0u);
    EXPECT_EQ(*table.Get<int>(a, HandleKind::Palette), 7);
    // Another kind's id is refused rather than misread.
    EXPECT_EQ(table.Get<int>(a, HandleKind::ImageBuffer), nullptr);
    // A refused free must leave the entry in place, which the next check confirms by its kind.
    EXPECT_FALSE(table.Free(a, HandleKind::GlobalMemory));
    EXPECT_EQ(table.KindOf(a), HandleKind::Palette);

    EXPECT_TRUE(table.Free(a));
    EXPECT_FALSE(table.Free(a));
    EXPECT_EQ(table.KindOf(a), HandleKind::None);
    const HANDLE32 b = table.Add(HandleKind::Palette, std::make_shared<int>(8));
    // A fresh id keeps a stale copy of the freed one from reaching the new object.
    EXPECT_NE(b, a);
    EXPECT_TRUE(table.Free(b, HandleKind::Palette));

    // Zero is the failure result, so no valid entry may ever receive it.
    EXPECT_EQ(table.Add(HandleKind::Palette, nullptr), 0u);
    EXPECT_EQ(table.Add(HandleKind::None, std::make_shared<int>(1)), 0u);
}

TEST(HandleTable, ObjectOutlivesFreeWhileHeld) {
    HandleTable& table = HandleTable::Instance();
    const HANDLE32 id =
        table.Add(HandleKind::GlobalMemory, std::make_shared<std::vector<int>>(3, 1));
    // Get hands out shared ownership, so Free removes the table entry while this pointer keeps the
    // vector alive.
    auto held = table.Get<std::vector<int>>(id, HandleKind::GlobalMemory);
    ASSERT_TRUE(table.Free(id));
    EXPECT_EQ(held->size(), 3u);
}

TEST(HandleTable, ThreadsGetDistinctIds) {
    HandleTable& table = HandleTable::Instance();
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::vector<HANDLE32>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own vector, and the outer vector is already full size,
        // so the test needs no lock. The index t is copied because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                ids[t].push_back(table.Add(HandleKind::ImageBuffer, std::make_shared<int>(i)));
        });
    }
    for (auto& th : threads) th.join();
    std::set<HANDLE32> all;
    for (const auto& v : ids) all.insert(v.begin(), v.end());
    // The set drops duplicates, so reaching 4 * 500 = 2000 proves that no two threads got the same
    // id.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(all.count(0), 0u);
    for (HANDLE32 id : all) EXPECT_TRUE(table.Free(id, HandleKind::ImageBuffer));
}

TEST(GdiPalette, CreateReadBackAndDelete) {
    // Compared with the count at the end instead of zero, since the table is shared with other
    // tests.
    const size_t before = HandleTable::Instance().Count(HandleKind::Palette);
    const LOGPALETTE ramp = Ramp(16);
    const HPALETTE pal = CreatePalette(&ramp);
    ASSERT_NE(pal, 0u);
    // With no buffer and a count of zero the call reports the palette's size.
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 16u);

    std::vector<PALETTEENTRY> got(16);
    EXPECT_EQ(GetPaletteEntries(pal, 0, 16, got.data()), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(got[i].peRed, ramp.palPalEntry[i].peRed);
        EXPECT_EQ(got[i].peGreen, ramp.palPalEntry[i].peGreen);
        EXPECT_EQ(got[i].peBlue, ramp.palPalEntry[i].peBlue);
        EXPECT_EQ(got[i].peFlags, ramp.palPalEntry[i].peFlags);
    }
    // A window past the end is cut; a start past it copies nothing.
    PALETTEENTRY tail[8] = {};
    // Entries 12 to 15 are all that remain of 16, so 4 of the 8 requested are copied.
    EXPECT_EQ(GetPaletteEntries(pal, 12, 8, tail), 4u);
    EXPECT_EQ(tail[0].peRed, 12);
    EXPECT_EQ(GetPaletteEntries(pal, 16, 8, tail), 0u);

    EXPECT_TRUE(DeleteObject(pal));
    EXPECT_FALSE(DeleteObject(pal));
    EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 0u);
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::Palette), before);
}

TEST(GdiPalette, RefusesEmptyOrShortPalettesAndForeignHandles) {
    EXPECT_EQ(CreatePalette(nullptr), 0u);
    const LOGPALETTE empty;
    EXPECT_EQ(CreatePalette(&empty), 0u);
    LOGPALETTE shortOne = Ramp(4);
    // The header now claims one entry more than the four stored.
    shortOne.palNumEntries = 5;
    EXPECT_EQ(CreatePalette(&shortOne), 0u);

    const HANDLE32 other =
        HandleTable::Instance().Add(HandleKind::ImageBuffer, std::make_shared<int>(0));
    EXPECT_FALSE(DeleteObject(other));
    EXPECT_EQ(GetPaletteEntries(other, 0, 0, nullptr), 0u);
    // Succeeds only if the refused DeleteObject above left the foreign entry alone.
    EXPECT_TRUE(HandleTable::Instance().Free(other));
}

} // namespace
