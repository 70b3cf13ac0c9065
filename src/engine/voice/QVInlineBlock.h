#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstddef>

// A block of elements held inside its owner when it has room for them, else on the heap:
// what an object reads at every step then lies beside its other fields, on the same memory
// pages. With many voices each page a voice's render touches besides its own counts: a
// block of a few hundred voices touches more pages than the processor's address cache
// holds, and every page beyond waits for the page tables.
//
// Allocates (only beyond inlineCount elements) in allocate; the owner's thread rules apply.
template <typename Element, std::size_t inlineCount>
class QVInlineBlock
{
public:
    QVInlineBlock() = default;

    // Room for count value-initialised elements (the earlier ones are gone); none for 0.
    void allocate (std::size_t count)
    {
        heap.free();
        data = nullptr;

        if (count == 0)
            return;

        if (count <= inlineCount)
        {
            std::fill (held, held + count, Element {});
            data = held;
        }
        else
        {
            heap.calloc (count);
            data = heap.get();
        }
    }

    // The elements; null before the first allocate and after allocate (0).
    Element* get() const noexcept                         { return data; }
    Element& operator[] (int index) noexcept              { return data[index]; }
    const Element& operator[] (int index) const noexcept  { return data[index]; }

private:
    Element held[inlineCount] {};
    juce::HeapBlock<Element> heap;
    Element* data = nullptr;

    JUCE_DECLARE_NON_COPYABLE (QVInlineBlock)
};
