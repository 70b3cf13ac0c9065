// A stand-in for the store's web service for the app checks, which drive the real program
// against it:
//   qv-store-stub serve <folder> <port file>
//       answers every request on a loopback port of its own with the file of that path below
//       the folder (read at each request, so a check may change what it serves), writes the
//       port into the port file once it listens, prints each request as "<method> <path>",
//       and runs until SIGINT or SIGTERM. A file beside it named like it plus ".qvstub"
//       makes the answer a hostile one ("drip 200", "endless", "silent", "status 302", ...;
//       see QVStoreStub::serveFolder);
//   qv-store-stub zip <folder> <archive>
//       writes a zip archive of the files below the folder, named by their paths inside it,
//       as a product's archive is made.

#include "online/QVStoreStub.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
    std::atomic<bool> stopRequested { false };

    void requestStop (int)
    {
        stopRequested = true;
    }

    int serve (const juce::File& folder, const juce::File& portFile)
    {
        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);

        qvtest::QVStoreStub stub;

        if (stub.getPort() == 0)
        {
            std::fprintf (stderr, "qv-store-stub: no loopback port to listen on\n");
            return 1;
        }

        stub.serveFolder (folder);

        // Written whole and then renamed, so a reader never sees half a number.
        const auto partial = portFile.getSiblingFile (portFile.getFileName() + ".partial");

        if (! partial.replaceWithText (juce::String (stub.getPort())) || ! partial.moveFileTo (portFile))
        {
            std::fprintf (stderr, "qv-store-stub: cannot write %s\n", portFile.getFullPathName().toRawUTF8());
            return 1;
        }

        size_t printed = 0;

        while (! stopRequested)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            const auto requests = stub.getRequests();

            for (; printed < requests.size(); ++printed)
                std::printf ("%s %s\n", requests[printed].method.toRawUTF8(), requests[printed].path.toRawUTF8());

            std::fflush (stdout);
        }

        return 0;
    }

    int zip (const juce::File& folder, const juce::File& archive)
    {
        juce::ZipFile::Builder builder;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            builder.addFile (file, 6, file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        archive.deleteFile();
        juce::FileOutputStream out (archive);

        if (! out.openedOk() || ! builder.writeToStream (out, nullptr))
        {
            std::fprintf (stderr, "qv-store-stub: cannot write %s\n", archive.getFullPathName().toRawUTF8());
            return 1;
        }

        return 0;
    }
}

int main (int argc, char** argv)
{
    const juce::String command (argc > 1 ? argv[1] : "");
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (argc == 4 && command == "serve")
        return serve (here.getChildFile (argv[2]), here.getChildFile (argv[3]));

    if (argc == 4 && command == "zip")
        return zip (here.getChildFile (argv[2]), here.getChildFile (argv[3]));

    std::fprintf (stderr, "usage: qv-store-stub serve <folder> <port file> | zip <folder> <archive>\n");
    return 2;
}
