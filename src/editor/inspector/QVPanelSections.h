#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The sectioned row layout of the inspector's panels: each section with rows gets a 26-pixel
// header 8 pixels below the previous content, its rows start 26 pixels below the header's
// top, and 8 pixels close the column. Message thread only.

struct QVPanelRow
{
    juce::Component* component = nullptr;   // not owned; may be null (it only takes space)
    int height = 0;
};

struct QVPanelSection
{
    juce::String title;
    std::vector<QVPanelRow> rows;
};

struct QVSectionHeader
{
    juce::Rectangle<int> bounds;
    juce::String title;
};

// Places the rows inside the area (12 pixels in from either side), replaces the headers with
// the ones to draw, and returns the y just below the laid-out content.
int layoutSections (std::vector<QVSectionHeader>& headers, const std::vector<QVPanelSection>& sections, juce::Rectangle<int> area);

// The height layoutSections gives the sections: 8 without any rows, else 34 per section with
// rows plus its rows' heights, plus 8.
int getSectionsHeight (const std::vector<QVPanelSection>& sections);

// Draws the headers' titles upper-cased, left-aligned, in the editor's section-title font.
void paintSectionHeaders (juce::Graphics& g, const std::vector<QVSectionHeader>& headers, juce::Colour colour);
