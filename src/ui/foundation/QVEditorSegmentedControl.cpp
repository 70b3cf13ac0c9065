/*
 * Draws a row of text segments and turns a mouse press into a selection. Painting and hit testing
 * each compute the layout afresh from the text widths and the current width, so what is pressed
 * matches what is drawn and no cached layout can go stale. The selected index is the state they
 * share.
 */
#include "ui/foundation/QVEditorSegmentedControl.h"

#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFontSet.h"

QVEditorSegmentedControl::QVEditorSegmentedControl (juce::StringArray segmentTexts) : segments (std::move (segmentTexts))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Font QVEditorSegmentedControl::segmentFont()
{
    return QVFontSet::getInstance()->boldFont.withHeight (11.0f);
}

std::vector<int> QVEditorSegmentedControl::naturalWidths() const
{
    const auto font = segmentFont();
    std::vector<int> widths;

    for (const auto& text : segments)
        widths.push_back (juce::roundToInt (font.getStringWidthFloat (text)) + 20);

    return widths;
}

int QVEditorSegmentedControl::getIdealWidth() const
{
    auto total = 4;

    for (auto width : naturalWidths())
        total += width;

    return total;
}

std::vector<juce::Range<int>> QVEditorSegmentedControl::layoutSegments (const std::vector<int>& natural, int width)
{
    // Below 4 pixels of width this is 0, so the segments become empty ranges instead of getting
    // negative lengths.
    const auto available = juce::jmax (width - 4, 0);
    auto total = 0;

    for (auto w : natural)
        total += w;

    // An empty list or all-zero widths would otherwise divide by zero.
    const auto scale = total < 1 ? 1.0 : (double) available / (double) total;

    std::vector<juce::Range<int>> result;
    auto x = 2;

    for (size_t k = 0; k < natural.size(); ++k)
    {
        const auto isLast = k + 1 == natural.size();
        // Three natural widths of 30 in a width of 104 share 100 pixels: the first two round to 33
        // and start at 2 and 35. The last starts at 68 and gets 100 - 68 + 2 = 34, ending at 102.
        const auto w = isLast ? available - x + 2 : juce::roundToInt (natural[k] * scale);
        result.push_back (juce::Range<int>::withStartAndLength (x, w));
        x += juce::roundToInt (natural[k] * scale);
    }

    return result;
}

void QVEditorSegmentedControl::mouseDown (const juce::MouseEvent& e)
{
    const auto mx = e.x, my = e.y;

    // The 2-pixel margins above and below belong to no segment.
    if (my < 2 || my >= getHeight() - 2)
        return;

    const auto layout = layoutSegments (naturalWidths(), getWidth());

    for (int k = 0; k < (int) layout.size(); ++k)
    {
        // Ranges exclude their end, so a press on a shared edge selects the segment to the right
        // of it.
        if (! layout[(size_t) k].contains (mx))
            continue;

        const auto index = juce::jmin (k, segments.size() - 1);

        if (index != selectedIndex)
        {
            // The index is stored before the callback runs, so a listener that reads selectedIndex
            // sees the new value.
            selectedIndex = index;
            repaint();

            if (onSelectionChanged)
                onSelectionChanged (index);
        }

        return;
    }
}

void QVEditorSegmentedControl::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::segmentBackground));
    g.setFont (segmentFont());

    const auto layout = layoutSegments (naturalWidths(), getWidth());

    for (int k = 0; k < (int) layout.size(); ++k)
    {
        const auto& range = layout[(size_t) k];

        // An index that matches no segment, such as -1, leaves all texts in the secondary colour.
        if (k == selectedIndex)
        {
            g.setColour (findColour (QVThemeColourIds::segmentSelected));
            g.fillRect (range.getStart(), 2, range.getLength(), juce::jmax (getHeight() - 4, 0));
            g.setColour (findColour (QVThemeColourIds::textPrimary));
        }
        else
        {
            g.setColour (findColour (QVThemeColourIds::textSecondary));
        }

        g.drawText (segments[k], range.getStart(), 2, range.getLength(), getHeight() - 4, juce::Justification::centred, false);
    }
}
