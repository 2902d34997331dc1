// Automation of outside programs: objects created by their programmatic
// identifiers and methods called by dispatch id, with the class library's
// dispatch driver on top. The system registers no automation servers, so
// the production factory creates nothing; a host (tests) installs its own.
#pragma once

#include "wintypes.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qlm {

// An argument or result: nothing (a null string or no result), a 32-bit
// integer or a text.
using AutomationValue = std::variant<std::monostate, LONG, std::string>;

// One object of an automation server; destroying it releases the object.
class IAutomationObject {
public:
    virtual ~IAutomationObject() = default;
    // Calls the method of the dispatch id; FALSE when the call failed.
    virtual BOOL Invoke(LONG dispatchId, const std::vector<AutomationValue>& args,
                        AutomationValue* result) = 0;
};

class IAutomationFactory {
public:
    virtual ~IAutomationFactory() = default;
    // A new object of the server registered under the identifier; null when
    // there is none or it cannot be started.
    virtual std::unique_ptr<IAutomationObject> CreateObject(const std::string& progId) = 0;
};

// Installs a factory (not owned); null restores the system's (which has no
// servers).
void SetAutomationFactory(IAutomationFactory* factory);

} // namespace qlm

// The class library's dispatch driver: one connection to an automation
// object, released by ReleaseDispatch or the destructor.
class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    virtual ~COleDispatchDriver() = default;
    COleDispatchDriver(const COleDispatchDriver&) = delete;
    COleDispatchDriver& operator=(const COleDispatchDriver&) = delete;

    // Connects to a new object of the identifier's server; FALSE (and not
    // connected) when none can be created.
    BOOL CreateDispatch(const char* progId);
    void ReleaseDispatch();
    bool IsAttached() const { return m_object != nullptr; }

protected:
    // Calls a method of the connected object; the result stays empty when
    // not connected or the call failed.
    qlm::AutomationValue InvokeMethod(LONG dispatchId,
                                      const std::vector<qlm::AutomationValue>& args);

private:
    std::unique_ptr<qlm::IAutomationObject> m_object;
};
