/*
 * Holds at most one host IUnitHandler in an atomic pointer: setIComponentHandler swaps in the new
 * one (or null) and releases the old, the destructor releases the last, and programChanged reports
 * changes through whatever is held.
 */
#include "plugin/Vst3HostLink.h"

#include <pluginterfaces/vst/ivstunits.h>

namespace
{
// JUCE's wrapper lists the programs under its program parameter's ID ('prst').
constexpr Steinberg::Vst::ProgramListID kProgramListId = 0x70727374;
} // namespace

Vst3HostLink::~Vst3HostLink()
{
    if (auto* handler = units.exchange (nullptr))
        handler->release();
}

void Vst3HostLink::setIComponentHandler (Steinberg::FUnknown* handler)
{
    Steinberg::Vst::IUnitHandler* found = nullptr;
    // A successful queryInterface hands over a reference; any failure resets found so no stray
    // pointer is stored.
    if (handler != nullptr
        && handler->queryInterface (Steinberg::Vst::IUnitHandler_iid, reinterpret_cast<void**> (&found)) != Steinberg::kResultOk)
        found = nullptr;
    if (auto* previous = units.exchange (found))
        previous->release();
}

void Vst3HostLink::programChanged (int index)
{
    if (auto* handler = units.load())
        handler->notifyProgramListChange (kProgramListId, index);
}
