#pragma once

#include "loading/QVFileManager.h"

// The instrument's state as a document: written as a preset file or a host's state block,
// and restored from a host's state block at start-up. The file manager owns it; message
// thread.
class QVPresetState
{
public:
    explicit QVPresetState (QVFileManager& owner) noexcept : fileManager (owner) {}

    std::unique_ptr<juce::XmlElement> createStateXml (bool forHost);
    std::unique_ptr<juce::XmlElement> createStateXml (bool forHost, const std::function<void (juce::ValueTree&)>& adjustCopy);
    void addHostStateAttributes (juce::XmlElement& root);

    // The document as text, written from the preset tree in one pass.
    juce::String createStateText (bool forHost, const juce::XmlElement::TextFormat& format,
                                  const std::function<void (juce::ValueTree&)>& adjustCopy);
    juce::String getStateAsXmlString (bool forHost);
    bool savePresetToFile (const juce::File& target);
    bool savePresetDocumentAs (const juce::File& target);
    bool requiresSaveAs() const;
    bool isOutOfEmbargo() const;
    void writeStateBlock (juce::MemoryBlock& destination);
    void receiveStateBlock (const void* data, int sizeInBytes);
    static void renameLegacyStateAttribute (juce::XmlElement& element, const juce::Identifier& oldName, const juce::Identifier& newName);
    static void relocateStateLibrary (juce::XmlElement& state, const juce::File& newFolder, juce::File& samplePathFile);
    void loadStateInformationAsNeeded();
    void loadInitialPreset();

private:
    // A private copy of the preset tree as the document shows it: adjusted, and for the
    // host with the host keys on its root.
    juce::ValueTree createStateTree (bool forHost, const std::function<void (juce::ValueTree&)>& adjustCopy);
    void writeState (bool forHost, const juce::XmlElement::TextFormat& format, juce::OutputStream& out,
                     const std::function<void (juce::ValueTree&)>& adjustCopy);
    static juce::XmlElement::TextFormat textFormat (int lineWrapLength);

    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVPresetState)
};
