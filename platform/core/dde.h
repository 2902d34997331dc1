// The client side of dynamic data exchange: conversations with a service on
// a topic, execute and request transactions. The system offers no DDE, so
// the production client fails to start and callers take their fallbacks; a
// host (tests) installs its own client to play the servers.
#pragma once

#include "wintypes.h"

#include <string>

struct DdeConversation;
using HCONV = DdeConversation*;

namespace qlm {

class IDdeClient {
public:
    virtual ~IDdeClient() = default;
    // Starts DDE for a client that only asks (no services of its own, advise
    // data acknowledged, everything else ignored). FALSE: no DDE here.
    virtual BOOL Initialize() = 0;
    // Ends DDE; only after a successful Initialize.
    virtual void Uninitialize() = 0;
    // A conversation with the service's server on the topic; null when none
    // answers. Names are ANSI texts.
    virtual HCONV Connect(const std::string& service, const std::string& topic) = 0;
    // An asynchronous execute transaction with the bytes as they stand; TRUE
    // when the server accepted it.
    virtual BOOL Execute(HCONV conversation, const std::string& bytes) = 0;
    // An asynchronous request of the item in the format; TRUE when started.
    virtual BOOL Request(HCONV conversation, const std::string& item, UINT format) = 0;
    // Ends a conversation Connect opened.
    virtual void Disconnect(HCONV conversation) = 0;
};

// The installed client, else the system's (which never starts).
IDdeClient& DdeClient();
// Installs a client (not owned); null restores the system's.
void SetDdeClient(IDdeClient* client);

} // namespace qlm
