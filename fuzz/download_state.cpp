// The readers of what the download engine finds on disk: the transfer journal, resume data (with
// the request archived inside it) and the state file's archive with its queue items and download
// states. Any bytes give a value or a clean failure; what is read writes back and reads again.
// fuzz-link: app_downloads
#include "Platform/Foundation/KeyedArchive.h"
#include "Platform/Network/DownloadSession.h"
#include "Source/downloads/OVDownloadManagerDownloadState.h"
#include "Source/downloads/OVDownloadManagerQueueItem.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fnd::Data bytes(data, data + size);
    (void)net::DownloadSession::readJournal(bytes);

    OVURLSessionTaskResumeData resume(bytes);
    (void)resume.localPath();
    (void)resume.bytesReceived();
    if (auto current = resume.URL()) resume.setURL(*current + "x");
    if (resume.hasDictionary()) {
        auto written = resume.createData();
        if (written && !OVURLSessionTaskResumeData(*written).hasDictionary()) std::abort();
    }
    (void)net::unarchiveRequest(bytes);

    if (auto root = fnd::KeyedArchive::unarchive(bytes)) {
        fnd::Value back = fnd::Value::dictionary();
        for (const char* key : {"activeItems", "completedItems", "failedItems"})
            for (const auto& d : (*root)[key].asArray()) {
                auto item = OVDownloadManagerQueueItem::fromDictionary(d);
                (void)item->description();
                back[key].append(item->toDictionary());
            }
        for (const auto& d : (*root)["downloadStates"].asArray())
            back["downloadStates"].append(OVDownloadManagerDownloadState::fromDictionary(d)->toDictionary());
        if (!fnd::KeyedArchive::unarchive(fnd::KeyedArchive::archive(back))) std::abort();
    }
    return 0;
}
