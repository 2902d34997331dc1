// Fixtures of the graphic-filter bridge's tests: metafiles, ini files,
// CorelDRAW files and the attached test variant.
#pragma once

#include "fake_thunk.h"
#include "gff.h"
#include "test_env.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qlm::test {

// One metafile record of 16-bit parameters.
std::vector<BYTE> MetaRecordOf(WORD function, const std::vector<std::int16_t>& params,
                               const std::vector<BYTE>& tail = {});
// A metafile of the records, with its header and end record.
std::vector<BYTE> MetafileOf(const std::vector<std::vector<BYTE>>& records);
// A filled rectangle (no pen) of the colour (0x00BBGGRR).
std::vector<BYTE> RedRectangle(int left, int top, int right, int bottom, COLORREF colour = 0x0000FF);
// One stretched bitmap record of a width x height 24-bit bitmap of one colour.
std::vector<BYTE> BitmapRecord(int width, int height, int destWidth, int destHeight);
// A bitmap (header, colour table, rows) of bits per pixel.
std::vector<BYTE> DibOf(int width, int height, int bits, int colours);

// "CDR4" with a "DISP" chunk, or "CDR " with "imhd" in the "page" list.
std::string Cdr4File(const std::vector<BYTE>& dib);
std::string CdrFile(const std::vector<BYTE>& dib);

// Writes quenra32.ini with the section's lines into the machine folder.
void WriteIni(const std::vector<std::pair<std::string, std::string>>& filters, bool section = true);

// A test with a fresh environment and the bridge attached to the ini's filters.
class GffFixture {
public:
    GffFixture();
    ~GffFixture();
    // Detaches, writes the ini and attaches again: qfAttach's result.
    int Attach(const std::vector<std::pair<std::string, std::string>>& filters);
    GffFakeScript& Script() { return *gffFakeScript(); }
    // A file in the work folder.
    std::string File(const std::string& name, const std::string& bytes = "x");
    const ScopedTestEnv& Env() const { return m_env; }

private:
    ScopedTestEnv m_env;
    bool m_attached = false;
};

// True when another thread can take the mutex "Q32GFF" at once.
bool LockIsFree();

} // namespace qlm::test
