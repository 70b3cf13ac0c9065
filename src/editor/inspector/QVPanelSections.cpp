#include "editor/inspector/QVPanelSections.h"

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

    return y + 8;
}
