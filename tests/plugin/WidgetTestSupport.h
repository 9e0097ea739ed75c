#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstring>

// Small helpers for driving and rendering widgets without a display.
namespace widgettest
{
/** A left-button event at (x, y) in the component's own coordinates. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { x, y }, now, 1, false);
}

/** A window peer that needs no display: enough for Component::contains and friends to treat the
    component as a visible top-level window covering its own bounds. */
class FakePeer final : public juce::ComponentPeer
{
public:
    FakePeer (juce::Component& c, int peerStyle) : juce::ComponentPeer (c, peerStyle), bounds (c.getBounds()) {}

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    bool isShowing() const override { return true; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};

/** A top-level "window" for a widget under test, on a peer that needs no display. */
class FakeWindow final : public juce::Component
{
public:
    FakeWindow (juce::Component& content, int w, int h)
    {
        setBounds (0, 0, w, h);
        addAndMakeVisible (content);
        setVisible (true);
        addToDesktop (0);
    }
    ~FakeWindow() override
    {
        removeFromDesktop();
        removeAllChildren();
    }
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new FakePeer (*this, styleFlags); }
};

inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Writes the image to <test output>/<relative path> for a look by eye; false if it could not. */
inline bool writePng (const juce::Image& image, const juce::String& relativePath)
{
    const auto file = juce::File (TW_TEST_OUTPUT_DIR).getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Writes the image to <test output>/widgets/<name>.png. */
inline void savePng (const juce::Image& image, const juce::String& name)
{
    writePng (image, "widgets/" + name + ".png");
}

/** Whether two images have the same size, format and pixels. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

/** Rectangle holding every pixel that differs between two renders (empty if none). */
inline juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

/** Smallest colour channel: high only for near-white or cream pixels. */
inline int minChannel (juce::Colour c)
{
    return std::min ({ (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
}

/** The pixel around (x, y), within one pixel, whose smallest channel is highest. */
inline juce::Colour brightestNear (const juce::Image& img, int x, int y)
{
    juce::Colour best;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = img.getPixelAt (x + dx, y + dy);
            if (minChannel (c) > minChannel (best))
                best = c;
        }
    return best;
}

/** Mean brightness (0..255) of the pixels in the area. */
inline float meanBrightness (const juce::Image& img, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += img.getPixelAt (x, y).getPerceivedBrightness() * 255.0f;
    return sum / (float) area.getWidth() / (float) area.getHeight();
}
} // namespace widgettest
