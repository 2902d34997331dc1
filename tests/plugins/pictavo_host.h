// pictavo_host: loads qpidll.so into the test and plays the maker's image
// editor: it tells its version, lists the item and answers the requests
// 1008, 1005, 1009, 1011 and 1024 from buffers of the buffer library.
#pragma once

#include "q32base.h"
#include "qpidll.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qlm::test {

class PictavoHost {
public:
    explicit PictavoHost(std::uint32_t version);
    ~PictavoHost();

    struct Object {
        HBUF image = 0;
        HBUF mask = 0;
        int x = 0;
        int y = 0;
        std::string name;
    };

    bool Loaded() const { return m_action != nullptr; }
    int GetInfo(std::int32_t type, void* value) const;
    int QueryItems(void** block) const;
    int Action(HWND window, std::uint32_t flags = 1, const char* itemName = "VoVozi Img");

    // A 24-bit image whose pixels are a pattern of x and y (owned by the host).
    HBUF MakeImage(int width, int height, int seed);
    // An 8-bit mask of the value (owned by the host).
    HBUF MakeMask(int width, int height, BYTE value);
    // count objects of size w x h named by name(i).
    void AddObjects(int count, int w, int h, std::string (*name)(int));

    HBUF image = 0;
    HBUF mask = 0;
    BYTE info[kPiImageInfoSize] = {};
    std::vector<Object> objects;
    std::set<int> refused;    // request codes the host does not answer
    std::vector<int> requests;
    HBUF merged = 0; // the merged image handed out at 1024

private:
    static int Request(std::int32_t code, std::int32_t, std::int32_t, void* answer);

    void* m_library = nullptr;
    decltype(&q32qPiGetInfo) m_getInfo = nullptr;
    decltype(&q32qPiQueryItems) m_queryItems = nullptr;
    decltype(&q32qPiAction) m_action = nullptr;
    std::vector<HBUF> m_buffers;
};

} // namespace qlm::test
