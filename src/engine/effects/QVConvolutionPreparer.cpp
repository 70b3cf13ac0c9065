/*
 * Gathers the impulse responses named by a snapshot's groups and buses and readies them for one
 * rate and block size. Bus responses are prepared directly. Group responses are first cut, or
 * their existing cuts taken, because the shared pool is sized from all of them; only then is each
 * prepared with that pool.
 */
#include "engine/effects/QVConvolutionPreparer.h"

#include "engine/effects/QVConvolutionResponse.h"
#include "engine/effects/QVEffectFactory.h"
#include "snapshot/QVImpulseResponse.h"
#include "snapshot/QVInstrumentSnapshot.h"

#include <algorithm>
#include <vector>

namespace
{
    // The responses of a chain's convolution settings, each once.
    void collectResponses (const std::vector<std::shared_ptr<QVEffectParameters>>& effects,
                           std::vector<const QVImpulseResponse*>& responses)
    {
        for (const auto& parameters : effects)
        {
            if (parameters == nullptr)
                continue;

            // Fetched once, so that the checks and the pointer taken below come from the same
            // values.
            const auto values = parameters->getLatest();

            if (values == nullptr || values->typeCode != QVEffectValues::convolution || values->impulseResponse == nullptr)
                continue;

            const auto* response = values->impulseResponse.get();

            // Compared by address: two effects sharing one response object add it once.
            if (std::find (responses.begin(), responses.end(), response) == responses.end())
                responses.push_back (response);
        }
    }
}

void QVConvolutionPreparer::prepare (const QVInstrumentSnapshot& snapshot, double sampleRate, int blockSize, int numPlayers)
{
    // Truncated just as QVConvolutionProcessor truncates its own rate, since it plays only
    // responses whose rate equals its own exactly.
    const auto rate = (int) sampleRate;

    if (rate <= 0 || blockSize < 1)
        return;

    std::vector<const QVImpulseResponse*> groupResponses, busResponses;

    for (const auto& group : snapshot.groups)
        collectResponses (group.effects, groupResponses);

    for (const auto& bus : snapshot.buses)
        collectResponses (bus.effects, busResponses);

    for (const auto* response : busResponses)
        QVConvolutionResponse::prepare (*response, rate, blockSize, true, nullptr);

    if (groupResponses.empty())
    {
        pool.reset();
        return;
    }

    // The room the largest group response needs, from the cuts made already where they
    // serve, else made now.
    std::vector<std::shared_ptr<QVConvolutionResponse>> made;
    QVConvolutionVoicePool::Capacity capacity;

    for (const auto* response : groupResponses)
    {
        const auto latest = response->prepared.getLatest();
        const auto reusable = latest != nullptr && latest->getRate() == rate && latest->getBlockSize() == blockSize;
        const auto cut = reusable ? latest : QVConvolutionResponse::make (*response, rate, blockSize);
        // Added even when null, so that made[i] keeps belonging to groupResponses[i] in the last
        // loop.
        made.push_back (cut);

        if (cut != nullptr)
            capacity.include (cut->getCapacity());
    }

    // A voice's chain holds one stream for each of its layout's convolutions.
    int perChain = 1;

    // The layout with the most convolutions decides, as any player may come to hold it: layouts
    // with one and two of them give 2, and 16 players then need 32 streams.
    for (const auto& layout : snapshot.effectLayouts)
        perChain = std::max (perChain, (int) std::count (layout.begin(), layout.end(),
                                                         QVEffectFactory::getProcessorKind (QVEffectValues::convolution)));

    const auto numVoices = juce::jmax (1, numPlayers) * perChain;

    // A pool with streams to spare is kept, so fewer players don't cause a rebuild. The head block
    // size has to match exactly; being large enough doesn't do.
    if (pool == nullptr || ! pool->getCapacity().holds (capacity) || pool->getNumVoices() < numVoices
         || pool->getCapacity().headBlockSize != capacity.headBlockSize)
        pool = std::make_shared<QVConvolutionVoicePool> (capacity, numVoices);

    for (size_t i = 0; i < groupResponses.size(); ++i)
    {
        const auto& cut = made[i];
        // A cut that is already the published one is not handed over again; a newly made one is
        // passed along, which saves cutting it twice.
        const auto published = cut != nullptr && cut == groupResponses[i]->prepared.getLatest();
        QVConvolutionResponse::prepare (*groupResponses[i], rate, blockSize, false, pool, published ? nullptr : cut);
    }
}
