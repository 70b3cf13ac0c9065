/*
 * Stacks rows under section titles in one column and draws the titles. Layout fills the header
 * list that painting reads, so it has to run before a paint. The height calculation repeats the
 * layout's steps without moving anything, so the two must change together or the content no longer
 * fits the height asked for.
 */
#include "editor/inspector/QVPanelSections.h"

#include "ui/foundation/QVFontSet.h"

int layoutSections (std::vector<QVSectionHeader>& headers, const std::vector<QVPanelSection>& sections, juce::Rectangle<int> area)
{
    headers.clear();
    const int x = area.getX() + 12, width = juce::jmax (0, area.getWidth() - 24);
    int y = area.getY();

    for (const auto& section : sections)
    {
        if (section.rows.empty())
            continue;

        headers.push_back ({ { x, y + 8, width, 26 }, section.title });
        y += 34;

        for (const auto& row : section.rows)
        {
            if (row.component != nullptr)
                row.component->setBounds (x, y, width, row.height);

            y += row.height;
        }
    }

    // With the area at y 0, one section of two 28-pixel rows puts them at 34 and 62; they end at
    // 90, so 98 is returned.
    return y + 8;
}

int getSectionsHeight (const std::vector<QVPanelSection>& sections)
{
    int height = 8;

    for (const auto& section : sections)
    {
        if (section.rows.empty())
            continue;

        height += 34;

        for (const auto& row : section.rows)
            height += row.height;
    }

    return height;
}

void paintSectionHeaders (juce::Graphics& g, const std::vector<QVSectionHeader>& headers, juce::Colour colour)
{
    g.setFont (makeEditorFont (10.0f));
    g.setColour (colour);

    for (const auto& header : headers)
        g.drawText (header.title.toUpperCase(), header.bounds, juce::Justification::centredLeft, true);
}
