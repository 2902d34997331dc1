/*
 * Creates automation objects through one process-wide factory pointer and forwards method calls to
 * the object a driver holds; with no factory installed a driver stays unattached and its calls
 * give empty values.
 */
#include "automation.h"

namespace qlm {
namespace {

IAutomationFactory* g_factory = nullptr;

} // namespace

void SetAutomationFactory(IAutomationFactory* factory) {
    g_factory = factory;
}

} // namespace qlm

BOOL COleDispatchDriver::CreateDispatch(const char* progId) {
    // The old object goes first, so a failed creation leaves the driver unattached.
    ReleaseDispatch();
    if (progId && *progId && qlm::g_factory)
        m_object = qlm::g_factory->CreateObject(progId);
    return m_object ? TRUE : FALSE;
}

void COleDispatchDriver::ReleaseDispatch() {
    m_object.reset();
}

qlm::AutomationValue COleDispatchDriver::InvokeMethod(
    LONG dispatchId, const std::vector<qlm::AutomationValue>& args) {
    qlm::AutomationValue result;
    if (!m_object || !m_object->Invoke(dispatchId, args, &result))
        return {};
    return result;
}
