/*
 * Builds veils through a replaceable maker held in a function-local static; a mutex guards the
 * slot, so make() copies the maker out and falls back to the base class.
 */
#include "Source/connection/OVProgressVeil.h"

#include <mutex>

namespace {
std::mutex gMakerMutex;
OVProgressVeil::Maker& makerSlot()
{
    static OVProgressVeil::Maker maker;
    return maker;
}
}  // namespace

std::shared_ptr<OVProgressVeil> OVProgressVeil::make()
{
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(gMakerMutex);
        maker = makerSlot();
    }
    // Called after the lock is released, so a maker may itself call make() or setMaker() without
    // deadlocking; one that returns null gets the plain veil.
    if (maker) {
        if (auto veil = maker()) return veil;
    }
    return std::make_shared<OVProgressVeil>();
}

void OVProgressVeil::setMaker(Maker maker)
{
    std::lock_guard<std::mutex> lock(gMakerMutex);
    makerSlot() = std::move(maker);
}
