#pragma once

#include "editor/FaceplateBake.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/** The baked faceplate, shared by every editor in the process. The bake is fully deterministic
    and the editor's layout is fixed, so the first editor to open bakes the image and every later
    one, reopened or of another plug-in instance, shows the same image at once instead of spending
    a few hundred milliseconds painting it again.

    The image outlives the editors (it goes when JUCE shuts down, with the last plug-in instance or
    the application), so closing and reopening the window does not bake again. A layout other than
    the one baked (which the fixed editor never asks for) is baked anew and replaces it.

    Editors only read the image: juce::Image copies share their pixels.

    Message thread only. faceplate: allocates (bakes) when nothing or another layout was baked,
    otherwise only copies a reference. */
class FaceplateCache : private juce::DeletedAtShutdown
{
public:
    FaceplateCache() = default;
    ~FaceplateCache() override;

    /** The faceplate for this layout, baked only if the cache holds none for it. */
    static juce::Image faceplate (const FaceplateLayout& layout);

    /** How many bakes the cache has run in this process. */
    static int bakes();

    JUCE_DECLARE_SINGLETON_SINGLETHREADED (FaceplateCache, false)

private:
    juce::Image image;
    FaceplateLayout bakedLayout;

    JUCE_DECLARE_NON_COPYABLE (FaceplateCache)
};
