// The toolkit declares its display connection only with this switch set before its headers.
// Xlib's macros (None, Status, ...) would rename names in the files after this one in a batch,
// or in the toolkit's other modules' headers: this file includes nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/foundation/QVXServerTestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvtest
{
    void* toolkitDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? static_cast<void*> (windowSystem->getDisplay()) : nullptr;
    }
}
