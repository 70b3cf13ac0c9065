#include "online/QVHttpExchange.h"

#include "shared/QVLogger.h"
#include "online/QVStoreAddresses.h"

void QVHttpCancelSwitch::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    // JUCE's stream is made to be cancelled from another thread: its transfer stops and
    // the reading thread returns with an error.
    if (stream != nullptr)
        stream->cancel();
}

bool QVHttpCancelSwitch::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

std::optional<QVHttpExchange::Reply> QVHttpExchange::perform (const juce::URL& url, const juce::String& headers,
                                                              bool post, bool gzipped, int connectionTimeoutMs,
                                                              QVHttpCancelSwitch& cancelSwitch)
{
    if (cancelSwitch.isCancelled())
        return std::nullopt;

    Reply reply;
    const auto address = url.toString (false);

    if (! QVStoreAddresses::isPermittedAddress (address))
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("Not contacting " + QVStoreAddresses::describeForLog (address)
                                + ": the store is only reached over HTTPS, or over HTTP on this computer.");

        return reply;
    }

    juce::WebInputStream stream (url, post);
    stream.withExtraHeaders (headers)
          .withConnectionTimeout (connectionTimeoutMs)
          .withNumRedirectsToFollow (0);

    {
        const std::lock_guard<std::mutex> guard (cancelSwitch.lock);

        if (cancelSwitch.cancelled)
            return std::nullopt;

        cancelSwitch.stream = &stream;
    }

    const juce::ScopeGuard unregister { [&cancelSwitch]
    {
        const std::lock_guard<std::mutex> guard (cancelSwitch.lock);
        cancelSwitch.stream = nullptr;
    } };

    // JUCE's curl stream reports a finished transfer as connected even when it failed
    // before any response; a status code tells whether a response really arrived.
    const auto opened = stream.connect (nullptr);

    if (cancelSwitch.isCancelled())
        return std::nullopt;

    reply.statusCode = juce::jmax (0, stream.getStatusCode());
    reply.connected = opened && reply.statusCode > 0;

    if (reply.connected)
    {
        juce::MemoryBlock body;

        if (! readStreamIntoMemoryBlock (stream, body) || cancelSwitch.isCancelled())
            return std::nullopt;

        reply.text = gzipped ? gunzipToText (body) : body.toString();
    }
    else if (! gzipped)
    {
        reply.text = stream.readEntireStreamAsString();
    }

    reply.headers = stream.getResponseHeaders();
    return reply;
}

bool QVHttpExchange::readStreamIntoMemoryBlock (juce::InputStream& stream, juce::MemoryBlock& block)
{
    block.reset();

    for (;;)
    {
        if (juce::Thread::currentThreadShouldExit())
        {
            block.reset();
            return false;
        }

        const auto oldSize = block.getSize();
        block.setSize (oldSize + (size_t) chunkSize);
        const auto got = juce::jmax (0, stream.read (static_cast<char*> (block.getData()) + oldSize, chunkSize));
        block.setSize (oldSize + (size_t) got);

        if (got < chunkSize)
            return true;
    }
}

juce::String QVHttpExchange::gunzipToText (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream compressed (block, false);
    juce::GZIPDecompressorInputStream decompressed (&compressed, false, juce::GZIPDecompressorInputStream::gzipFormat);
    return decompressed.readEntireStreamAsString();
}
