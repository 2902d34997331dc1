/*
 * Hands callers one DDE client at a time: the installed one while its pointer is set, otherwise a
 * built-in client that refuses everything, so callers get a reference without a null check.
 */
#include "dde.h"

namespace qlm {
namespace {

class NoDde final : public IDdeClient {
public:
    BOOL Initialize() override { return FALSE; }
    void Uninitialize() override {}
    HCONV Connect(const std::string&, const std::string&) override { return nullptr; }
    BOOL Execute(HCONV, const std::string&) override { return FALSE; }
    BOOL Request(HCONV, const std::string&, UINT) override { return FALSE; }
    void Disconnect(HCONV) override {}
};

IDdeClient* g_client = nullptr;

} // namespace

IDdeClient& DdeClient() {
    static NoDde none;
    return g_client ? *g_client : none;
}

void SetDdeClient(IDdeClient* client) {
    g_client = client;
}

} // namespace qlm
