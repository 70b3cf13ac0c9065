/*
 * Keeps MPE curve settings as named XML files that users can exchange. A name passes through
 * checkName first, then fileFor turns it into a path for write or read, and listNames goes the
 * other way from files to names. The functions hold no state between calls: each looks at the
 * folder afresh, and getFolder creates it when needed.
 */
#include "plugin/preferences/QVMPECurvePresets.h"

#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVNumbers.h"
#include "model/QVSafeXml.h"

namespace QVMPECurvePresets
{
    const juce::String fileExtension (".qvmpecurvesettings");

    juce::File getFolder()
    {
        auto folder = getSettingsDirectory().getChildFile ("Settings").getChildFile ("MPECurveSettings");
        folder.createDirectory();
        return folder;
    }

    juce::StringArray listNames()
    {
        juce::StringArray names;

        // The extension is cut off by its length, so dots in a name survive: "Soft
        // 1.5.qvmpecurvesettings" is listed as "Soft 1.5".
        for (const auto& file : getFolder().findChildFiles (juce::File::findFiles, false, "*" + fileExtension))
            names.add (file.getFileName().dropLastCharacters (fileExtension.length()));

        names.sort (false);
        return names;
    }

    juce::File fileFor (const juce::String& name)
    {
        return getFolder().getChildFile (name + fileExtension);
    }

    juce::String checkName (const juce::String& name)
    {
        // Only the check uses the trimmed text. fileFor takes a name as given, so the caller has
        // to trim it to get the file that was checked.
        const auto trimmed = name.trim();

        if (trimmed.isEmpty())
            return "Preset name cannot be empty.";

        if (trimmed == "." || trimmed == ".." || trimmed.containsAnyOf ("/\\"))
            return "That name cannot be used here.";

        return {};
    }

    bool write (const juce::String& name, const QVMPECurveSettings& values)
    {
        juce::XmlElement root ("MPECurveSettings");
        root.setAttribute ("timbreSensitivity", (double) values.timbreSensitivity);
        root.setAttribute ("pressureSensitivity", (double) values.pressureSensitivity);
        root.setAttribute ("timbreMin", (double) values.timbreMin);
        root.setAttribute ("timbreMax", (double) values.timbreMax);
        root.setAttribute ("pressureMin", (double) values.pressureMin);
        root.setAttribute ("pressureMax", (double) values.pressureMax);
        return root.writeTo (fileFor (name));
    }

    bool read (const juce::File& file, QVMPECurveSettings& values)
    {
        // These files get shared between users: read them as the outside text they may be.
        juce::String reason;
        // The limit passed to the parser is 1,048,576, far above what six attributes need.
        const auto root = QVSafeXml::parseFile (file, 1 << 20, reason);

        if (root == nullptr)
        {
            if (auto* logger = QVLogger::getInstance())
                logger->logWarning ("The MPE curve preset " + file.getFullPathName() + " was not read: the file " + reason);

            return false;
        }

        // A value that is no finite number counts as missing.
        const auto get = [&root, &file] (const char* name, double fallback, double low, double high)
        {
            const auto value = root->hasAttribute (name) ? QVNumbers::readDouble (root->getStringAttribute (name), fallback,
                                                                                  file.getFullPathName() + " " + name)
                                                         : fallback;
            // Out-of-range numbers are pulled to the nearest bound rather than rejected: a
            // timbreMax of 1.5 is read as 1.0.
            return (float) juce::jlimit (low, high, value);
        };

        // XML without any of these attributes still succeeds and yields sensitivities of 0 and
        // ranges from 0 to 1.
        values.timbreSensitivity = get ("timbreSensitivity", 0.0, -100.0, 100.0);
        values.pressureSensitivity = get ("pressureSensitivity", 0.0, -100.0, 100.0);
        values.timbreMin = get ("timbreMin", 0.0, 0.0, 1.0);
        values.timbreMax = get ("timbreMax", 1.0, 0.0, 1.0);
        values.pressureMin = get ("pressureMin", 0.0, 0.0, 1.0);
        values.pressureMax = get ("pressureMax", 1.0, 0.0, 1.0);
        return true;
    }
}
