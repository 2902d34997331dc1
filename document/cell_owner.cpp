/*
 * Keeps the active cell owner, the automatic-run query and the remembered page folder in
 * file-level variables behind plain accessors, and checks or repairs output names. The owner
 * pointer is only borrowed, so whoever registers one has to replace it before the owner is
 * destroyed.
 */
#include "cell_owner.h"

namespace {
ICellOwner* g_activeOwner = nullptr;
qlm::AutomaticRunQuery g_automaticRun = nullptr;
std::string g_pageFolder;
} // namespace

namespace qlm {

ICellOwner* GetActiveCellOwner() {
    return g_activeOwner;
}
void SetActiveCellOwner(ICellOwner* owner) {
    g_activeOwner = owner;
}

void SetAutomaticRunQuery(AutomaticRunQuery query) {
    g_automaticRun = query;
}
bool IsAutomaticRun() {
    return g_automaticRun && g_automaticRun();
}

const std::string& RememberedPageFolder() {
    return g_pageFolder;
}
void SetRememberedPageFolder(const std::string& folder) {
    g_pageFolder = folder;
}

bool IsSafeOutputName(const std::string& name) {
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    return name.find("..") == std::string::npos;
}

std::string MakeSafeOutputName(std::string name) {
    // "..." becomes "._.": the second dot is replaced first, and the third then follows "_".
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/' || name[i] == '\\' || (i > 0 && name[i] == '.' && name[i - 1] == '.'))
            name[i] = '_';
    return name;
}

} // namespace qlm
