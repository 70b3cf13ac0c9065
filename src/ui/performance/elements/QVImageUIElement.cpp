/*
 * Shows one picture and keeps it in step with its tree. Path and visibility changes are stored as
 * pending values and then applied by handleAsyncUpdate, while opacity is stored at once and needs
 * only a repaint. setValueTree loads the first picture directly, before the listener is attached.
 */
#include "ui/performance/elements/QVImageUIElement.h"

#include "shared/QVIdentifiers.h"
#include "ui/performance/elements/QVElementPicture.h"

namespace id = QVIdentifiers;

QVImageUIElement::QVImageUIElement (bool& showBoxes, const QVFileManager& files) : QVUIElement (showBoxes), fileManager (files)
{
    elementKind = imageKind;
    setInterceptsMouseClicks (false, false);
}

QVImageUIElement::~QVImageUIElement()
{
    cancelPendingUpdate();

    if (tree.isValid())
        tree.removeListener (this);
}

void QVImageUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;

    if (tree.hasProperty (id::path))
        loadImage (tree.getProperty (id::path).toString());

    {
        // handleAsyncUpdate loads pendingPath whatever the change was. Without this line, the
        // first visibility change would load an empty path and remove the picture.
        const juce::ScopedLock sl (pendingLock);
        pendingPath = currentPath;
    }

    setTooltip (tree.getProperty (id::tooltip).toString());
    placement = QVElementPicture::placementOf (tree);
    tree.addListener (this);
}

void QVImageUIElement::loadImage (const juce::String& path)
{
    // This lets handleAsyncUpdate call loadImage each time without reading the file again for a
    // mere visibility or opacity change.
    if (path == currentPath)
        return;

    currentPath = path;
    image = QVElementPicture::load (fileManager, path);
}

void QVImageUIElement::setOpacity (float newOpacity)
{
    const auto clamped = juce::jlimit (0.0f, 1.0f, newOpacity);

    if (clamped == opacity)
        return;

    opacity = clamped;

    if (onMessageThread())
        repaint();
    else
        triggerAsyncUpdate();
}

void QVImageUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (! changed.hasType (id::image))
        return;

    if (property == id::opacity)
    {
        setOpacity ((float) (double) changed.getProperty (id::opacity, 1.0));
    }
    else if (property == id::visible)
    {
        pendingVisible = (bool) changed.getProperty (id::visible, true);

        updateNowOrLater (*this);
    }
    else if (property == id::path)
    {
        const auto path = changed.getProperty (id::path).toString();

        {
            // A juce::String cannot be atomic, so the lock keeps the message thread from copying
            // it while it is being replaced.
            const juce::ScopedLock sl (pendingLock);
            pendingPath = path;
        }

        updateNowOrLater (*this);
    }
}

void QVImageUIElement::handleAsyncUpdate()
{
    juce::String path;

    {
        // Only the copy is made under the lock; loading a file while holding it would stall a
        // thread that is changing the path.
        const juce::ScopedLock sl (pendingLock);
        path = pendingPath;
    }

    loadImage (path);

    if (pendingVisible != isVisible())
        setVisible (pendingVisible);

    repaint();
}

void QVImageUIElement::paint (juce::Graphics& g)
{
    QVUIElement::paint (g);

    if (! image.isValid())
        return;

    g.setOpacity (opacity);

    // Drawn in the declared size's coordinates and scaled with the view, so that "preserve"
    // never enlarges the picture beyond the view's own enlargement.
    const auto declaredWidth = (float) (double) tree.getProperty (id::width, 110);
    const auto declaredHeight = (float) (double) tree.getProperty (id::height, 130);
    const auto w = (float) getWidth(), h = (float) getHeight();
    // For a declared 110 by 130 shown at 220 by 260, s is 2. The picture is placed in a 110 by 130
    // area and then doubled, so a 50 by 50 one appears at 100 by 100.
    auto s = juce::jmin (h / declaredHeight, w / declaredWidth);

    // A zero size makes the divisions above infinite or undefined, so s is replaced before it is
    // used as a scale or divisor.
    if (declaredWidth <= 0.0f || declaredHeight <= 0.0f || w <= 0.0f || h <= 0.0f)
        s = 1.0f;

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (s));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, juce::Rectangle<int> (0, 0, juce::roundToInt (w / s), juce::roundToInt (h / s)).toFloat(), placement);
}
