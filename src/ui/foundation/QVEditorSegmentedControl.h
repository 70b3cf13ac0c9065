#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A row of text segments of which one is selected, as in the preset editor's menu bar and
// panels. Segments share the width in proportion to their texts; pressing another segment
// selects it and calls onSelectionChanged. Message thread only.
class QVEditorSegmentedControl : public juce::Component
{
public:
    explicit QVEditorSegmentedControl (juce::StringArray segmentTexts);

    // Callers set these directly; setting the index from code calls nothing.
    std::function<void (int)> onSelectionChanged;
    int selectedIndex = 0;

    const juce::StringArray& getSegments() const noexcept  { return segments; }

    // Room the texts want: 4 + for each segment its text width (rounded) + 20.
    int getIdealWidth() const;

    // Where each segment lies along a control of the given width: the 2-pixel margins left
    // and right are kept, the natural widths are scaled to the room between them, and the
    // last segment takes what rounding leaves so that it ends at width - 2.
    static std::vector<juce::Range<int>> layoutSegments (const std::vector<int>& naturalWidths, int width);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    std::vector<int> naturalWidths() const;
    static juce::Font segmentFont();

    juce::StringArray segments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEditorSegmentedControl)
};
