#include "editor/SoftShadow.h"

void softShadow (juce::Graphics& g, const juce::Path& path, float dx, float dy, int passes, float opacity)
{
    if (passes <= 0)
        return;

    g.setColour (juce::Colours::black.withAlpha (opacity / (float) passes * 1.6f));

    // Widest offset first, so the darkest overlap ends up next to the shape.
    for (int n = passes; n >= 1; --n)
        g.fillPath (path, juce::AffineTransform::translation (0.5f + dx * (float) n / (float) passes,
                                                              0.8f + dy * (float) n / (float) passes));
}
