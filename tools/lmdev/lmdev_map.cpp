// lmdev map, trace and wand: image-map data files, outlines traced from masks
// and hot areas made with the magic wand.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "atomic_file_writer.h"
#include "image_map_stream.h"
#include "mask_areas.h"
#include "mask_outline.h"
#include "q32comm.h"
#include "q32sel.h"
#include "shape_circle.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lmdev {

namespace {

// The minimum size handed to the shape constructors: zero both ways.
const SIZE kNoMin{0, 0};

// Comma-separated integers; false unless there are `count` of them (any
// number of pairs when count is 0).
bool ParseInts(const char* text, std::size_t count, std::vector<LONG>* out) {
    // Emptied first, because callers use one vector for several options. After a failure it may
    // hold the numbers read so far.
    out->clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // strtol leaves end at p when it finds no number. The range test comes before the cast to
        // LONG and also catches overflow, since strtol then returns the limit of long.
        if (end == p || v < -kMaxShapeCoord || v > kMaxShapeCoord)
            return false;
        out->push_back(LONG(v));
        p = end;
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    // With count 0 the list is a polygon: at least three points, so six or more numbers, and an
    // even number of them. "0,0,10,0" fails with four. An empty text passes the loop and is
    // refused here.
    return count ? out->size() == count : out->size() >= 6 && out->size() % 2 == 0;
}

const char* ShapeName(const CQShape* shape) {
    if (!shape)
        return "none";
    // The result points into the class's own name, so the caller must not free it.
    return shape->GetRuntimeClass()->m_className + 2; // without the "CQ"
}

void PrintShape(const CQShape* shape) {
    if (!shape) {
        std::printf("none");
        return;
    }
    // Tested before the general case because a polygon is given by its points; the other shapes
    // print their rectangle as left, top, right, bottom, the order that --rect, --circle and
    // --oval take.
    if (const auto* polygon = dynamic_cast<const CQPolygon*>(shape)) {
        std::printf("Polygon");
        for (const POINT& p : polygon->GetPoints())
            std::printf(" %d,%d", int(p.x), int(p.y));
        return;
    }
    const CRect& r = shape->GetRect();
    std::printf("%s %d,%d,%d,%d", ShapeName(shape), int(r.left), int(r.top), int(r.right),
                int(r.bottom));
}

void PrintMap(const CQImageMap& map) {
    std::printf("areas: %d, current: %d\n", map.GetCount(), map.GetCurrent());
    for (int i = 0; i < map.GetCount(); ++i) {
        const CQIMArea* area = map.GetArea(i);
        std::printf("%d: ", i);
        PrintShape(area->GetShape());
        const CQAnchor& link = area->GetLink();
        std::printf(" url=\"%s\" target=\"%s\" name=\"%s\" alt=\"%s\"\n", link.GetUrl().c_str(),
                    link.GetTarget().c_str(), link.GetName().c_str(), area->GetAlt().c_str());
    }
}

// Says so on stderr when the file cannot be read.
bool ReadBytes(const char* path, std::vector<BYTE>* out) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The iterators stop alike at the end of the file and at a read error, so bad() has to
        // tell them apart. An empty file counts as read and gives no bytes.
        if (!in.bad())
            return true;
    }
    std::fprintf(stderr, "lmdev map: cannot read %s\n", path);
    return false;
}

const char* ResultText(ImageMapStreamResult result) {
    switch (result) {
    case ImageMapStreamResult::kOk:
        return "ok";
    case ImageMapStreamResult::kBadMark:
        return "not a valid image-map data file";
    case ImageMapStreamResult::kBadStream:
        return "the file is damaged or not an image-map file";
    case ImageMapStreamResult::kNothingInside:
        return "the image map is empty or outside the current image";
    }
    // Reached just for a value that is none of the cases above.
    return "?";
}

} // namespace

// Builds a map from the command line: a shape option starts an area, and the link options after it
// fill that area in. Returns 0 when done, 1 when an area was refused and the message printed, and
// -1 for bad arguments, on which the caller shows its usage.
int BuildMapFromOptions(int argc, char** argv, CQImageMap* out) {
    CQImageMap& map = *out;
    std::unique_ptr<CQIMArea> area;
    // Puts the pending area into the map. This has to wait until the next shape or the end of the
    // options, because --url, --target, --name and --alt may still change the area.
    auto finish = [&]() -> bool {
        if (!area)
            return true;
        const int added = map.AddArea(area->GetShape(), area.get());
        // Dropped whether or not it was added, so area is empty again for the next shape.
        area.reset();
        if (added <= 0)
            std::fprintf(stderr, "lmdev map: an area %s\n",
                         added < 0 ? "equals an earlier one" : "cannot be added");
        return added > 0;
    };
    std::vector<LONG> v;
    for (int i = 0; i < argc; ++i) {
        const std::string opt = argv[i];
        // Every option takes a value, so a last word without one is a usage error.
        if (i + 1 >= argc)
            return -1;
        const char* value = argv[++i];
        std::unique_ptr<CQShape> shape;
        if (opt == "--rect" || opt == "--circle" || opt == "--oval") {
            if (!ParseInts(value, 4, &v))
                return -1;
            const RECT r{v[0], v[1], v[2], v[3]};
            if (opt == "--rect")
                shape = std::make_unique<CQRect>(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                                 0xFFFFFF, kHatchSolid);
            else if (opt == "--circle")
                shape = std::make_unique<CQCircle>(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                                   0xFFFFFF, kHatchSolid);
            else
                shape = std::make_unique<CQOval>(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                                 0xFFFFFF, kHatchSolid);
        } else if (opt == "--poly") {
            if (!ParseInts(value, 0, &v))
                return -1;
            auto polygon = std::make_unique<CQPolygon>(0, &kNoMin, 0, 1, kPenInsideFrame, FALSE,
                                                       0xFFFFFF, kHatchSolid, qlm::kFillWinding);
            std::vector<POINT> points;
            // Pairs the numbers into points: 0,0,10,0,10,10 becomes (0,0), (10,0), (10,10).
            // ParseInts has already made sure that the count is even.
            for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                points.push_back({v[k], v[k + 1]});
            polygon->SetPoints(points.data(), int(points.size()));
            shape = std::move(polygon);
        } else if (opt == "--url" || opt == "--target" || opt == "--name" || opt == "--alt") {
            // A link option before the first shape has no area to belong to.
            if (!area)
                return -1;
            // SetStrings takes all three strings at once, so the two that stay the same are handed
            // back with the new one.
            CQAnchor& link = area->GetLink();
            if (opt == "--url")
                link.SetStrings(value, link.GetTarget(), link.GetName());
            else if (opt == "--target")
                link.SetStrings(link.GetUrl(), value, link.GetName());
            else if (opt == "--name")
                link.SetStrings(link.GetUrl(), link.GetTarget(), value);
            else
                area->SetAlt(value);
            // Skips the steps below, which close the pending area and start a new one.
            continue;
        } else {
            return -1;
        }
        // The previous area must enter the map before the next line replaces it.
        if (!finish())
            return 1;
        area = std::make_unique<CQIMArea>();
        area->SetShape(std::move(shape));
    }
    // The last area has no shape after it to close it.
    if (!finish())
        return 1;
    // Without options the map stays empty and 0 is still returned; a caller that needs areas has
    // to test the count, as Export does.
    if (map.GetCount() > 0)
        map.SetCurrent(0);
    return 0;
}

void PrintImageMap(const CQImageMap& map) { PrintMap(map); }

namespace {

int Export(int argc, char** argv) {
    if (argc < 1)
        return -1;
    const char* path = argv[0];
    CQImageMap map;
    // Passes on 1 and -1 alike; RunMap turns the negative one into the usage text.
    if (const int rc = BuildMapFromOptions(argc - 1, argv + 1, &map))
        return rc;
    if (map.GetCount() == 0) {
        std::fprintf(stderr, "lmdev map: there is no image map\n");
        return 1;
    }
    const std::vector<BYTE> bytes = ImageMapToBlock(map);
    qlm::AtomicFileWriter file;
    // The steps run in this order and the first failure ends them, so Commit is reached only after
    // the whole block was written. An empty block counts as a failure as well.
    if (bytes.empty() || !file.Open(path) || !file.Write(bytes.data(), bytes.size()) ||
        !file.Commit()) {
        std::fprintf(stderr, "lmdev map: cannot write %s: %s\n", path, FailureText().c_str());
        return 1;
    }
    std::printf("wrote %s: %zu bytes, %d areas\n", path, bytes.size(), map.GetCount());
    return 0;
}

int Import(int argc, char** argv) {
    std::vector<LONG> size;
    // size[0] and size[1] are read after ParseInts has succeeded, which guarantees exactly two
    // numbers. Both must be positive.
    if (argc != 3 || std::strcmp(argv[1], "--image") != 0 || !ParseInts(argv[2], 2, &size) ||
        size[0] <= 0 || size[1] <= 0)
        return -1;
    std::vector<BYTE> bytes;
    if (!ReadBytes(argv[0], &bytes))
        return 1;
    CQImageMap map;
    CArchiveException::Cause cause = CArchiveException::none;
    // The image size goes along because the import can also refuse a map that has nothing inside
    // the image.
    const ImageMapStreamResult result = ImportImageMapStream(bytes, size[0], size[1], &map, &cause);
    if (result != ImageMapStreamResult::kOk) {
        std::fprintf(stderr, "lmdev map: cannot import %s: %s (%d)\n", argv[0], ResultText(result),
                     int(cause));
        return 1;
    }
    PrintMap(map);
    return 0;
}

int Html(int argc, char** argv) {
    // The file alone, or with one or two pairs of option and value.
    if (argc != 1 && argc != 3 && argc != 5)
        return -1;
    // Without --cell the cell runs from 0 to the largest coordinate that ParseInts accepts.
    RECT cell{0, 0, kMaxShapeCoord, kMaxShapeCoord};
    std::string name = "map";
    std::vector<LONG> v;
    for (int i = 1; i + 1 < argc; i += 2) {
        // A --cell whose four numbers do not parse falls through to the last branch and ends in
        // the usage text.
        if (!std::strcmp(argv[i], "--cell") && ParseInts(argv[i + 1], 4, &v))
            cell = {v[0], v[1], v[2], v[3]};
        else if (!std::strcmp(argv[i], "--name"))
            name = argv[i + 1];
        else
            return -1;
    }
    std::vector<BYTE> bytes;
    if (!ReadBytes(argv[0], &bytes))
        return 1;
    CQImageMap map;
    CArchive ar(bytes);
    const ImageMapStreamResult result = ReadImageMapArchive(ar, &map);
    if (result != ImageMapStreamResult::kOk) {
        std::fprintf(stderr, "lmdev map: cannot read %s: %s\n", argv[0], ResultText(result));
        return 1;
    }
    std::string html;
    // An empty cell is a valid answer, not an error, hence the exit code 0.
    if (!map.WriteHtml(&html, name, &cell)) {
        std::printf("no area in the cell\n");
        return 0;
    }
    // Written with fputs, so a percent sign in an address is not taken as a format.
    std::fputs(html.c_str(), stdout);
    return 0;
}

// A mask from an image: its alpha channel when it has one, else its
// brightness (every pixel that is not black belongs to a region).
bool LoadMask(const char* path, std::vector<BYTE>* mask, LONG* width, LONG* height) {
    QImage image;
    if (!image.load(QString::fromLocal8Bit(path)))
        return false;
    // Asked before the conversion, because the new format decides afterwards whether the picture
    // has an alpha channel.
    const bool alpha = image.hasAlphaChannel();
    image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_Grayscale8);
    *width = image.width();
    *height = image.height();
    // One byte per pixel without row padding; the lines of the image are fetched one by one
    // because Qt may pad them.
    mask->resize(std::size_t(*width) * std::size_t(*height));
    for (LONG y = 0; y < *height; ++y) {
        const uchar* line = image.constScanLine(y);
        for (LONG x = 0; x < *width; ++x)
            (*mask)[std::size_t(y) * std::size_t(*width) + std::size_t(x)] =
                alpha ? BYTE(qAlpha(reinterpret_cast<const QRgb*>(line)[x])) : line[x];
    }
    return true;
}

void PrintError() {
    const DllErrInfo error = c32GetDLLErrInfo();
    std::fprintf(stderr, "lmdev: %s (error %u, step %d)\n", FailureText().c_str(), error.id,
                 error.step);
}

} // namespace

int RunMap(int argc, char** argv) {
    // Stays -1 for an unknown sub-command, which so shares the usage text and exit code 2 with bad
    // arguments reported by a handler.
    int rc = -1;
    if (argc >= 1 && !std::strcmp(argv[0], "export"))
        rc = Export(argc - 1, argv + 1);
    else if (argc >= 1 && !std::strcmp(argv[0], "import"))
        rc = Import(argc - 1, argv + 1);
    else if (argc >= 1 && !std::strcmp(argv[0], "html"))
        rc = Html(argc - 1, argv + 1);
    if (rc < 0) {
        std::fprintf(stderr,
                     "usage: lmdev map export OUT.qvm --rect|--circle|--oval L,T,R,B|"
                     "--poly X,Y,X,Y,X,Y... [--url U] [--target T] [--name N] [--alt A] ...\n"
                     "       lmdev map import FILE.qvm --image W,H\n"
                     "       lmdev map html FILE.qvm [--cell L,T,R,B] [--name NAME]\n");
        return 2;
    }
    return rc;
}

int RunTrace(int argc, char** argv) {
    // Accepted only as the second of exactly two arguments; any other second word leads to the
    // usage text.
    const bool invert = argc == 2 && !std::strcmp(argv[1], "--invert");
    if (argc != 1 && !invert) {
        std::fprintf(stderr, "usage: lmdev trace MASK [--invert]\n");
        return 2;
    }
    std::vector<BYTE> mask;
    LONG width = 0, height = 0;
    if (!LoadMask(argv[0], &mask, &width, &height)) {
        std::fprintf(stderr, "lmdev trace: cannot read %s\n", argv[0]);
        return 1;
    }
    // The tracer is given a bare pointer to the mask's bytes, so the vector must stay alive and
    // keep its size while the loop runs.
    MaskRegionTracer tracer(mask.data(), width, height, 0, invert ? TRUE : FALSE);
    MaskOutline outline;
    bool failed = false;
    int count = 0;
    // Next returns false both at the end and on an error; failed tells which. Regions found before
    // an error are already printed, but the closing count is not.
    while (tracer.Next(&outline, 1.0, &failed)) {
        ++count;
        if (outline.kind == kOutlineRectangle) {
            std::printf("rect %d,%d,%d,%d\n", int(outline.rect.left), int(outline.rect.top),
                        int(outline.rect.right), int(outline.rect.bottom));
        } else {
            std::printf("poly %zu:", outline.points.size());
            for (const POINT& p : outline.points)
                std::printf(" %d,%d", int(p.x), int(p.y));
            std::printf("\n");
        }
    }
    if (failed) {
        PrintError();
        return 1;
    }
    std::printf("regions: %d\n", count);
    return 0;
}

int RunWand(int argc, char** argv) {
    std::vector<LONG> seed;
    char* end = nullptr;
    // argv[2] is touched only when it exists. Otherwise end stays null and the tolerance is -1,
    // and the test below refuses both.
    const long tolerance = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    // The argument count comes first, as argv[1] is read right after it. A character left after
    // the number, as in "12x", is refused through *end.
    if (argc != 3 || !ParseInts(argv[1], 2, &seed) || !end || *end || tolerance < 0 ||
        tolerance > 255) {
        std::fprintf(stderr, "usage: lmdev wand IMAGE X,Y TOLERANCE (0 to 255)\n");
        return 2;
    }
    QImage image;
    if (!image.load(QString::fromLocal8Bit(argv[0]))) {
        std::fprintf(stderr, "lmdev wand: cannot read %s\n", argv[0]);
        return 1;
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    Sel32Mask selection;
    // bytesPerLine gives the real distance between rows, which may exceed 3 * width: a row of 5
    // pixels takes 16 bytes, not 15.
    if (!sel32MagicWandMakeMask(image.constBits(), image.width(), image.height(),
                                LONG(image.bytesPerLine()), POINT{seed[0], seed[1]}, int(tolerance),
                                &selection)) {
        std::fprintf(stderr, "lmdev wand: no selection at %d,%d\n", int(seed[0]), int(seed[1]));
        return 1;
    }
    const RECT& s = selection.rect;
    std::printf("selection %d,%d,%d,%d\n", int(s.left), int(s.top), int(s.right), int(s.bottom));
    CQImageMap map;
    // The mask covers just the selection's rectangle, so its left and top go along to place the
    // areas in the image: column 3 of a selection starting at 100 is image column 103.
    const int added = AddMaskAreas(&map, selection.bits.data(), s.right - s.left, s.bottom - s.top,
                                   s.left, s.top, FALSE, TRUE);
    if (added == 0) {
        PrintError();
        return 1;
    }
    PrintMap(map);
    return 0;
}

} // namespace lmdev
