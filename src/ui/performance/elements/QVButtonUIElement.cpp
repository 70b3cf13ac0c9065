/*
 * Runs a button whose value picks one of several states, each with a name and pictures. A click or
 * Shift-click only writes the new index to the tree. The tree then calls valueTreePropertyChanged,
 * which leads to setCurrentState, and that refreshes the text or the images. Changes made on
 * another thread are parked in the pending fields and applied by handleAsyncUpdate. build has to
 * run first, because it attaches the tree, collects the states and connects the two child buttons.
 */
#include "ui/performance/elements/QVButtonUIElement.h"

#include "loading/QVFileManager.h"
#include "shared/QVIdentifiers.h"
#include "ui/performance/elements/QVElementPicture.h"

namespace id = QVIdentifiers;

QVButtonUIElement::QVButtonUIElement (bool& showBoxes, juce::UndoManager* undo, const QVFileManager& files)
    : QVUIElement (showBoxes), undoManager (undo), fileManager (files)
{
    elementKind = buttonKind;
}

QVButtonUIElement::~QVButtonUIElement()
{
    // An update still queued here would otherwise be delivered to an object that is being
    // destroyed.
    cancelPendingUpdate();
    textButton.removeListener (this);
    imageButton.removeListener (this);
    textButton.removeMouseListener (this);
    imageButton.removeMouseListener (this);

    if (tree.isValid())
        tree.removeListener (this);
}

// A path that leads to no existing file gives a null image without reaching loadFile. Callers test
// isValid() and fall back to another picture.
juce::Image QVButtonUIElement::loadImage (const juce::String& path) const
{
    const auto file = fileManager.resolvePresetRelativeFile (path);
    return file.existsAsFile() ? QVElementPicture::loadFile (file) : juce::Image();
}

// Only moves the listener from the old tree to the new one. States, images and style stay as they
// are until build reads them.
void QVButtonUIElement::setValueTree (const juce::ValueTree& newTree)
{
    if (tree.isValid())
        tree.removeListener (this);

    tree = newTree;
    tree.addListener (this);
}

void QVButtonUIElement::build (const juce::ValueTree& elementTree)
{
    setValueTree (elementTree);

    // The style comes before the images because updateImages does nothing until styleMode is 2.
    // Visibility is set at the end of build, not by this loop.
    for (const auto* property : { &id::disabledOpacity, &id::visible, &id::enabled, &id::style, &id::tooltip,
                                  &id::mainImage, &id::hoverImage, &id::clickImage, &id::parameterName })
        applyProperty (*property);

    for (const auto& child : tree)
    {
        // Children of other types are skipped, so a state's index counts `state` children only.
        if (! child.hasType (id::state))
            continue;

        const auto imageOf = [this, &child] (const juce::Identifier& name)
        {
            const auto path = child.getProperty (name).toString();
            // A null image marks a picture the state does not have, and updateImages then uses the
            // button's own one.
            return path.isEmpty() ? juce::Image() : loadImage (path);
        };

        states.add ({ child.getProperty (id::name).toString(), imageOf (id::mainImage), imageOf (id::hoverImage), imageOf (id::clickImage) });
    }

    {
        // Set for this one call, so that writeValue bypasses the undo history; the earlier value
        // returns when the scope ends.
        const juce::ScopedValueSetter<bool> defaults (building, true);
        setCurrentState ((int) tree.getProperty (id::value, 0));
    }

    // addChildComponent leaves visibility alone, so only the button chosen by the style shows.
    // Making both visible here would undo that choice.
    addChildComponent (textButton);
    addChildComponent (imageButton);
    textButton.addListener (this);
    imageButton.addListener (this);
    // The child buttons cover the whole element and receive the presses, so mouseDown has to
    // listen to them to see a Shift-click.
    textButton.addMouseListener (this, false);
    imageButton.addMouseListener (this, false);

    setEnabled ((bool) tree.getProperty (id::enabled, true));
    setVisible ((bool) tree.getProperty (id::visible, true));
}

void QVButtonUIElement::applyCurrentValue()
{
    setCurrentState (pendingState);
}

// Stores the index without notifying this object, since a notification would lead straight back
// into setCurrentState. Other listeners of the tree still hear the change.
void QVButtonUIElement::writeValue (int index)
{
    // The state the preset already names is not written again ("1" would become 1 and
    // count as an edit); a missing one is, so that its bindings apply.
    if (building && tree.hasProperty (id::value) && (int) tree.getProperty (id::value) == index)
        return;

    tree.setPropertyExcludingListener (this, id::value, index, building ? nullptr : undoManager);
}

void QVButtonUIElement::setCurrentState (int index)
{
    // pendingState starts at -1, so an update that arrives before any value change stops here and
    // leaves the state alone.
    if (! juce::isPositiveAndBelow (index, states.size()))
        return;

    currentState = index;
    writeValue (index);
    // The copy must be made before the refresh below, because updateImages reads its pictures from
    // `current`.
    current = states.getReference (index);

    if (styleMode == 1)
    {
        textButton.setButtonText (current.name);
        resized();
    }
    else if (styleMode == 2)
    {
        updateImages();
    }
}

void QVButtonUIElement::applyProperty (const juce::Identifier& property)
{
    if (property == id::enabled)
    {
        setEnabled ((bool) tree.getProperty (id::enabled, true));
    }
    else if (property == id::disabledOpacity)
    {
        const auto opacity = (float) (double) tree.getProperty (id::disabledOpacity, 0.5);
        textButton.disabledOpacity = opacity;
        imageButton.disabledOpacity = opacity;
        textButton.repaint();
        imageButton.repaint();
    }
    else if (property == id::mainImage || property == id::hoverImage || property == id::clickImage)
    {
        const auto path = tree.getProperty (property).toString();

        // An empty path keeps the image loaded earlier; it does not clear it.
        if (path.isEmpty())
            return;

        auto& image = property == id::mainImage ? mainImage : (property == id::hoverImage ? hoverImage : clickImage);
        image = loadImage (path);
        updateImages();
    }
    else if (property == id::style)
    {
        const auto text = tree.getProperty (id::style, "text").toString();

        // Any other text leaves the style as it is: at construction, both buttons hidden.
        if (text.equalsIgnoreCase ("text") && styleMode != 1)
        {
            styleMode = 1;
            imageButton.setVisible (false);
            textButton.setVisible (true);
            repaint();
        }
        else if (text.equalsIgnoreCase ("image") && styleMode != 2)
        {
            styleMode = 2;
            imageButton.setVisible (true);
            textButton.setVisible (false);
            repaint();
        }
    }
    else if (property == id::tooltip)
    {
        const auto tip = tree.getProperty (id::tooltip).toString();
        textButton.setTooltip (tip);
        imageButton.setTooltip (tip);
    }
}

void QVButtonUIElement::updateImages()
{
    // In text mode, or before a style is set, the loaded images are just kept. The next
    // setCurrentState in image mode picks them up.
    if (styleMode != 2)
        return;

    // Each picture falls back on its own. A state with only a main image shows that one, together
    // with the button's hover and click images.
    const auto normal = current.mainImage.isValid() ? current.mainImage : mainImage;
    const auto over = current.hoverImage.isValid() ? current.hoverImage : hoverImage;
    const auto down = current.clickImage.isValid() ? current.clickImage : clickImage;

    // Without hover and click pictures the button still answers: darker under the mouse,
    // half transparent while pressed.
    const auto shade = juce::Colours::black.withAlpha (0.3f);
    const auto none = juce::Colours::transparentBlack;

    // With a hover picture but no click picture, a press shows half opacity without the shade.
    // With neither, it gets both.
    imageButton.setImages (false, true, true,
                           normal, 1.0f, none,
                           over, 1.0f, over.isValid() ? none : shade,
                           down, down.isValid() ? 1.0f : 0.5f, down.isValid() || over.isValid() ? none : shade);
}

void QVButtonUIElement::resized()
{
    textButton.setBounds (getLocalBounds());
    imageButton.setBounds (getLocalBounds());
}

void QVButtonUIElement::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on each press, so a Shift-press released outside the button, which brings no click,
    // cannot swallow the next ordinary click.
    steppedBack = false;

    if (e.mods.isShiftDown() && ! states.isEmpty())
    {
        steppedBack = true;
        // Adding the size before taking the remainder keeps the result from going negative: with
        // three states, state 0 gives (0 + 3 - 1) % 3 = 2. The listener then makes that state
        // current.
        tree.setProperty (id::value, (currentState + states.size() - 1) % states.size(), undoManager);
    }
}

// The release after a Shift-press also arrives here as a click. steppedBack absorbs it, or the
// step back would be cancelled by a step forward.
void QVButtonUIElement::buttonClicked (juce::Button*)
{
    if (steppedBack)
    {
        steppedBack = false;
        return;
    }

    // With three states, state 1 moves to 2, and state 2 wraps to 0 because 3 < 3 fails.
    if (! states.isEmpty())
        tree.setProperty (id::value, currentState + 1 < states.size() ? currentState + 1 : 0, undoManager);
}

void QVButtonUIElement::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in the children, so changes to a `state` child are
    // dropped here.
    if (! changed.hasType (id::button))
        return;

    const auto here = onMessageThread();

    if (property == id::visible)
    {
        pendingVisible = (bool) changed.getProperty (id::visible, true);

        if (here)
        {
            cancelPendingUpdate();
            setVisible (pendingVisible);
        }
        else
        {
            // The pending state is left as it is: a value written just before on this
            // thread would otherwise be lost.
            triggerAsyncUpdate();
        }
    }
    else if (property == id::enabled)
    {
        // Components change on the message thread only.
        if (here)
            setEnabled ((bool) changed.getProperty (id::enabled, true));
        else
            triggerAsyncUpdate();
    }
    else if (property == id::value)
    {
        // handleAsyncUpdate applies both the state and the visibility, so both are refreshed
        // before it can run.
        pendingState = (int) changed.getProperty (id::value);
        pendingVisible = (bool) changed.getProperty (id::visible, true);

        if (here)
        {
            cancelPendingUpdate();
            setCurrentState (pendingState);
        }
        else
        {
            triggerAsyncUpdate();
        }
    }
}

// Several changes from other threads may be merged into one call, which applies the last stored
// state and visibility. Enablement has no pending field and is read from the tree.
void QVButtonUIElement::handleAsyncUpdate()
{
    setCurrentState (pendingState);
    setEnabled ((bool) tree.getProperty (id::enabled, true));
    setVisible (pendingVisible);
}
