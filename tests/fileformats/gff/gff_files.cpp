/*
 * Builds metafiles, bitmaps, RIFF files and ini files for the filter tests and holds the state
 * such a test needs. The Put helpers append values low byte first; records and chunks are made
 * with them, and whole files from those. The fixture ties together the ini file, the fake's script
 * and the attached module, and its end detaches the module and clears the script. Metafile lengths
 * count 16-bit words, so each record is kept at an even number of bytes.
 */
#include "gff_files.h"

#include "named_mutex.h"
#include "private_profile.h"
#include "registry.h"

#include <filesystem>
#include <thread>

namespace qlm::test {

namespace {
void Put16(std::vector<BYTE>& b, unsigned v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void Put32(std::vector<BYTE>& b, DWORD v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void Put32(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(BYTE(v >> (8 * i))));
}
// The size field leaves out the pad byte: IKEY with the 3 bytes of its text says 3 but takes 4 + 4
// + 3 + 1 = 12 bytes.
std::string Chunk(const std::string& id, const std::string& data) {
    std::string c = id;
    Put32(c, DWORD(data.size()));
    c += data;
    if (data.size() & 1) c.push_back('\0');
    return c;
}
} // namespace

std::vector<BYTE> MetaRecordOf(WORD function, const std::vector<std::int16_t>& params,
                               const std::vector<BYTE>& tail) {
    std::vector<BYTE> r;
    // Two words for this length and one for the function, then one per parameter and the tail
    // rounded up: a 5-byte tail counts as 3 words and gets a zero byte below.
    const DWORD words = DWORD(3 + params.size() + (tail.size() + 1) / 2);
    Put32(r, words);
    Put16(r, function);
    for (std::int16_t p : params) Put16(r, std::uint16_t(p));
    r.insert(r.end(), tail.begin(), tail.end());
    if (tail.size() & 1) r.push_back(0);
    return r;
}

std::vector<BYTE> MetafileOf(const std::vector<std::vector<BYTE>>& records) {
    std::vector<BYTE> body;
    // The closing record, added after the loop, is 3 words long, so the maximum starts there.
    DWORD maxRecord = 3;
    for (const auto& r : records) {
        body.insert(body.end(), r.begin(), r.end());
        maxRecord = std::max<DWORD>(maxRecord, DWORD(r.size() / 2));
    }
    const auto end = MetaRecordOf(0, {});
    body.insert(body.end(), end.begin(), end.end());
    std::vector<BYTE> m;
    Put16(m, 1);
    Put16(m, 9);
    Put16(m, 0x300);
    // Nine header words plus the body. One RedRectangle has 30 words and the closing record 3, so
    // the field says 42 for a metafile of 84 bytes.
    Put32(m, DWORD(9 + body.size() / 2));
    Put16(m, 4);
    Put32(m, maxRecord);
    Put16(m, 0);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Parameters are stored last argument first, hence bottom, right, top, left. The brush takes
// object slot 0 and the pen slot 1, which the two select records name; creating another object
// ahead of them would shift both.
std::vector<BYTE> RedRectangle(int left, int top, int right, int bottom, COLORREF colour) {
    std::vector<BYTE> all;
    for (const auto& r : {MetaRecordOf(qlm::kMetaCreateBrushIndirect,
                                       {0, std::int16_t(colour & 0xFFFF), std::int16_t(colour >> 16), 0}),
                          MetaRecordOf(qlm::kMetaSelectObject, {0}),
                          MetaRecordOf(qlm::kMetaCreatePenIndirect, {5, 0, 0, 0, 0}),
                          MetaRecordOf(qlm::kMetaSelectObject, {1}),
                          MetaRecordOf(qlm::kMetaRectangle,
                                       {std::int16_t(bottom), std::int16_t(right), std::int16_t(top),
                                        std::int16_t(left)})})
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

std::vector<BYTE> DibOf(int width, int height, int bits, int colours) {
    std::vector<BYTE> d;
    Put32(d, 40);
    Put32(d, DWORD(width));
    Put32(d, DWORD(height));
    Put16(d, 1);
    Put16(d, unsigned(bits));
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    Put32(d, DWORD(colours));
    Put32(d, 0);
    for (int i = 0; i < colours; ++i) {
        d.push_back(BYTE(i));        // blue
        d.push_back(BYTE(255 - i));  // green
        d.push_back(BYTE(i / 2));    // red
        d.push_back(0);
    }
    // Rows fill whole 32-bit units: 10 pixels at 24 bits are 240 bits, and (240 + 31) / 32 * 4
    // gives 32 bytes.
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    // With a positive height, row 0 is the bottom of the picture. The pattern repeats every 16
    // bytes across and every 16 rows.
    for (int y = 0; y < height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x) d.push_back(BYTE(y * 16 + int(x % 16)));
    return d;
}

std::vector<BYTE> BitmapRecord(int width, int height, int destWidth, int destHeight) {
    // Last argument first again: the raster operation 0x00CC0020 as low word and high word, the
    // colour usage, source size and origin, then target size and origin.
    return MetaRecordOf(qlm::kMetaStretchDib,
                        {0x0020, 0x00CC, 0, std::int16_t(height), std::int16_t(width), 0, 0,
                         std::int16_t(destHeight), std::int16_t(destWidth), 0, 0},
                        DibOf(width, height, 24, 0));
}

std::string Cdr4File(const std::vector<BYTE>& dib) {
    const std::string disp = std::string(4, '\0') + std::string(dib.begin(), dib.end());
    const std::string body = "CDR4" + Chunk("LIST", "INFO" + Chunk("IKEY", "key")) + Chunk("DISP", disp);
    return Chunk("RIFF", body);
}

std::string CdrFile(const std::vector<BYTE>& dib) {
    // Here the bitmap starts 14 bytes into a chunk inside the page list; in Cdr4File it starts 4
    // bytes into a chunk at the top level.
    const std::string imhd = std::string(14, '\0') + std::string(dib.begin(), dib.end());
    const std::string body = "CDR " + Chunk("LIST", "INFO" + Chunk("txth", "text")) +
                             Chunk("LIST", "page" + Chunk("imhd", imhd));
    return Chunk("RIFF", body);
}

// Entries keep the order given. With section false they go under another heading, so the file
// exists but has no Graphic Filters section.
void WriteIni(const std::vector<std::pair<std::string, std::string>>& filters, bool section) {
    const std::string folder = qlm::RegistryFolder(0);
    std::filesystem::create_directories(folder);
    std::string text = section ? "[Graphic Filters]\n" : "[Other]\n";
    for (const auto& [key, value] : filters) text += key + "=" + value + "\n";
    WriteFileBytes(folder + "/quenra32.ini", text);
}

GffFixture::GffFixture() { std::filesystem::create_directories(m_env.WorkDir()); }

GffFixture::~GffFixture() {
    // Detaching comes first, while the script is still as the test left it. The reset then drops
    // the counts and any callbacks, which may refer to variables of the finished test.
    if (m_attached) qfDetach();
    *gffFakeScript() = GffFakeScript{};
}

int GffFixture::Attach(const std::vector<std::pair<std::string, std::string>>& filters) {
    if (m_attached) qfDetach();
    WriteIni(filters);
    *gffFakeScript() = GffFakeScript{};
    // The script was reset just before, so its counts start at 0 here, and whatever a test scripts
    // has to be set after Attach. A result other than 1 leaves nothing for the destructor to
    // detach.
    const int result = qfAttach();
    m_attached = result == 1;
    return result;
}

std::string GffFixture::File(const std::string& name, const std::string& bytes) {
    const std::string path = m_env.WorkDir() + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
}

// Another thread asks, because a mutex may let the thread that owns it in again. Wait(0) tries
// without blocking, and the answer is also false when the mutex cannot be opened. The join comes
// before the result is read.
bool LockIsFree() {
    bool free = false;
    std::thread([&] {
        const auto mutex = qlm::NamedMutex::Open("Q32GFF");
        if (mutex && mutex->Wait(0)) {
            free = true;
            mutex->Release();
        }
    }).join();
    return free;
}

} // namespace qlm::test
