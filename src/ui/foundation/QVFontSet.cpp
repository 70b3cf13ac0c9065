/*
 * Builds the embedded faces with their fallback and manages the single shared set. getInstance
 * normally just reads an atomic pointer and takes the mutex only when a set has to be built.
 * deleteInstance takes the same mutex, but that does not protect callers that kept a pointer: it
 * is invalid once the set is deleted. Other faces are wrapped on request by withFallback and
 * cached until the set goes.
 */
#include "ui/foundation/QVFontSet.h"

#include "QVFontData.h"
#include "ui/foundation/QVFallbackTypeface.h"

#include <mutex>
#include <thread>

namespace
{
    std::mutex fontSetMutex;

    // Deleted only by deleteInstance: a set still alive when the process exits is left to
    // the system rather than released after JUCE's font engine has gone.
    std::atomic<QVFontSet*> publishedInstance { nullptr };

    // Set while a set is being built, so that a call from inside that construction on the
    // same thread gets null instead of dead-locking on the mutex.
    std::atomic<std::thread::id> creatingThread {};

    juce::Typeface::Ptr makeTypeface (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    constexpr float defaultHeight = 14.0f;
}

QVFontSet::QVFontSet()
    : fallbackTypeface (makeTypeface (QVFontData::VLPGothicRegular_ttf, QVFontData::VLPGothicRegular_ttfSize))
{
    // The fallback face must already be loaded, as it is in the initialiser list, because
    // embeddedWithFallback reads it. If it is null, the three faces are used bare.
    regularTypeface = embeddedWithFallback (QVFontData::InterRegular_otf, QVFontData::InterRegular_otfSize);
    boldTypeface = embeddedWithFallback (QVFontData::InterBold_otf, QVFontData::InterBold_otfSize);
    lightTypeface = embeddedWithFallback (QVFontData::InterLight_otf, QVFontData::InterLight_otfSize);
    regularFont = makeFontWithHeight (regularTypeface, defaultHeight);
    boldFont = makeFontWithHeight (boldTypeface, defaultHeight);
    lightFont = makeFontWithHeight (lightTypeface, defaultHeight);
}

QVFontSet::~QVFontSet()
{
    // The fonts hold the typefaces: they go first.
    regularFont = boldFont = lightFont = juce::Font();
    regularTypeface = boldTypeface = lightTypeface = nullptr;

    // The cached wrappers were made with the fallback face, so they are dropped before it is
    // released.
    const juce::ScopedLock sl (systemFacesLock);
    systemFacesWithFallback.clear();
    fallbackTypeface = nullptr;
}

juce::Typeface::Ptr QVFontSet::embeddedWithFallback (const char* data, int size)
{
    auto face = makeTypeface (data, size);

    if (face == nullptr || fallbackTypeface == nullptr)
        return face;

    // The coverage object reads the font bytes in place, so the data must live as long as the
    // typeface.
    return new QVFallbackTypeface (face, std::make_shared<QVGlyphCoverage> (data, (size_t) size), fallbackTypeface);
}

juce::Typeface::Ptr QVFontSet::withFallback (const juce::Typeface::Ptr& face)
{
    // The cast recognises a face that is already wrapped, so fallbacks are never stacked.
    if (face == nullptr || fallbackTypeface == nullptr || dynamic_cast<QVFallbackTypeface*> (face.get()) != nullptr)
        return face;

    // The key is the name and style, not the object: two Typeface objects for the same family and
    // style both get the wrapper made for the first.
    const auto key = face->getName() + "/" + face->getStyle();
    const juce::ScopedLock sl (systemFacesLock);

    if (const auto found = systemFacesWithFallback.find (key); found != systemFacesWithFallback.end())
        return found->second;

    auto coverage = std::make_shared<QVGlyphCoverage> (face);
    juce::Typeface::Ptr wrapped = coverage->isUsable() ? juce::Typeface::Ptr (new QVFallbackTypeface (face, coverage, fallbackTypeface))
                                                       : face;
    systemFacesWithFallback[key] = wrapped;
    return wrapped;
}

QVFontSet* QVFontSet::getInstance()
{
    if (auto* existing = publishedInstance.load())
        return existing;

    if (creatingThread.load() == std::this_thread::get_id())
        return nullptr;

    const std::lock_guard<std::mutex> lock (fontSetMutex);

    // Another thread may have built the set while this one waited for the mutex; without this
    // second look a second set would replace the first and leak it.
    if (auto* existing = publishedInstance.load())
        return existing;

    creatingThread = std::this_thread::get_id();
    auto* created = new QVFontSet();
    // Published only after the constructor has finished, so the lock-free read above never yields
    // a half-built set.
    publishedInstance = created;
    creatingThread = std::thread::id();
    return created;
}

void QVFontSet::deleteInstance()
{
    const std::lock_guard<std::mutex> lock (fontSetMutex);
    // The pointer is cleared as it is taken, so the next getInstance builds afresh. With no set,
    // this deletes null, which does nothing.
    delete publishedInstance.exchange (nullptr);
}

juce::Font makeFontWithHeight (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
}

juce::Font makeEditorFont (float height)
{
    // withHeight and withExtraKerningFactor return copies, so the shared bold font is unchanged.
    // The kerning is a proportion of the height: at 20 pixels it adds 2 per character.
    if (auto* fonts = QVFontSet::getInstance())
        return fonts->boldFont.withHeight (height).withExtraKerningFactor (0.1f);

    return juce::Font (height, juce::Font::bold).withExtraKerningFactor (0.1f);
}
