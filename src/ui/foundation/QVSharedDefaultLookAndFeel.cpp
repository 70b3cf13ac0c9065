#include "ui/foundation/QVSharedDefaultLookAndFeel.h"

namespace
{
    // Only a weak reference: the look lives exactly as long as some window holds it.
    std::weak_ptr<QVSharedDefaultLookAndFeel>& sharedInstance()
    {
        static std::weak_ptr<QVSharedDefaultLookAndFeel> instance;
        return instance;
    }
}

std::shared_ptr<QVSharedDefaultLookAndFeel> QVSharedDefaultLookAndFeel::acquire()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto existing = sharedInstance().lock())
        return existing;

    std::shared_ptr<QVSharedDefaultLookAndFeel> created (new QVSharedDefaultLookAndFeel());
    sharedInstance() = created;
    return created;
}

QVSharedDefaultLookAndFeel::QVSharedDefaultLookAndFeel()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    // Fonts found by name before are found again through this look, which gives them the
    // program's fallback face for the characters they lack.
    juce::Typeface::clearTypefaceCache();
}

QVSharedDefaultLookAndFeel::~QVSharedDefaultLookAndFeel()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}
