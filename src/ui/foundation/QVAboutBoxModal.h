#pragma once

#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

// The program's word-mark, a credit line, the running version and a copyright line on a
// light card. Static once made; a click outside closes it.
class QVAboutBoxModal : public QVModal
{
public:
    QVAboutBoxModal();
    ~QVAboutBoxModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ImageComponent& getLogo() noexcept  { return logo; }
    QVLabel& getCreditLabel() noexcept        { return creditLabel; }
    QVLabel& getVersionLabel() noexcept       { return versionLabel; }
    QVLabel& getCopyrightLabel() noexcept     { return copyrightLabel; }

private:
    juce::ImageComponent logo;
    QVLabel creditLabel, versionLabel, copyrightLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAboutBoxModal)
};
