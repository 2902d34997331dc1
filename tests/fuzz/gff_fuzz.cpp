// Feeds arbitrary bytes to the graphic-filter bridge's readers of outside
// input: the metafile walk and player, the CorelDRAW preview reader and the
// filter list of the ini file. The first byte picks the reader.
#include "fuzz_files.h"
#include "gff.h"
#include "metafile.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

namespace {

int Rows(QfReadRequest*, int, int, int width, int, BYTE** rows, DWORD, int, int) {
    volatile BYTE sink = 0;
    for (int x = 0; x < width; ++x) sink = sink ^ rows[0][x];
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& files = qlm::fuzz::SetUpFuzzFiles("gff_fuzz", "out.bin");
    if (size < 1) return 0;
    const BYTE which = data[0] % 3;
    ++data;
    --size;
    if (which == 0) {
        // A metafile: walk it and play it into a small picture.
        const HMETAFILE metafile = SetMetaFileBitsEx(UINT(size), data);
        if (!metafile) return 0;
        int records = 0;
        qlm::EnumMetaFile(
            metafile, [](const qlm::MetaRecord&, void* user) -> int { return ++*static_cast<int*>(user) < 100000; },
            &records);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            qlm::MetaMapping mapping;
            mapping.windowExt = {640, 480};
            mapping.viewportExt = {64, 48};
            qlm::PlayMetaFile(metafile, painter, mapping);
        }
        DeleteMetaFile(metafile);
        return 0;
    }
    if (ftruncate(files.fd, 0) != 0 || pwrite(files.fd, data, size, 0) != ssize_t(size)) return 0;
    if (which == 1) {
        gff::CdrPreview preview;
        if (!gff::ReadCdrPreview(files.input, &preview)) return 0;
        QfReadRequest request;
        FioFrameInfo info;
        gff::ReadCdrRows(files.input, &request, Rows, &info);
        return 0;
    }
    const auto filters = gff::ReadFilterList(files.input);
    volatile std::size_t sink = filters.size();
    (void)sink;
    return 0;
}
