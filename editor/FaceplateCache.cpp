/*
 * Holds one baked faceplate for the whole process and hands out shared references to it, baking
 * again only when no image exists yet or the requested layout differs in any field from the one
 * last baked. The count of bakes is kept per process.
 */
#include "editor/FaceplateCache.h"

JUCE_IMPLEMENT_SINGLETON (FaceplateCache)

namespace
{
// Incremented once per bake by faceplate and read back through bakes.
int bakeCount = 0;

// Compares every field, including each knob's texts, in order, so knobs listed in a different
// order count as a different layout.
bool sameLayout (const FaceplateLayout& a, const FaceplateLayout& b)
{
    if (a.modeSelector != b.modeSelector || a.outLevelSwitch != b.outLevelSwitch
        || a.knobs.size() != b.knobs.size())
        return false;
    for (size_t i = 0; i < a.knobs.size(); ++i)
    {
        const auto& x = a.knobs[i];
        const auto& y = b.knobs[i];
        if (x.bounds != y.bounds || x.label != y.label || x.leftLegend != y.leftLegend
            || x.rightLegend != y.rightLegend)
            return false;
    }
    return true;
}
} // namespace

FaceplateCache::~FaceplateCache()
{
    // Clears the singleton's pointer when DeletedAtShutdown destroys the instance, so a later
    // getInstance makes a new one.
    clearSingletonInstance();
}

juce::Image FaceplateCache::faceplate (const FaceplateLayout& layout)
{
    auto* cache = getInstance();
    // The isValid test covers the first call, when bakedLayout is still default and may already
    // equal the layout passed in.
    if (! cache->image.isValid() || ! sameLayout (cache->bakedLayout, layout))
    {
        cache->image = bakeFaceplate (layout);
        cache->bakedLayout = layout;
        ++bakeCount;
    }
    return cache->image;
}

int FaceplateCache::bakes()
{
    return bakeCount;
}
