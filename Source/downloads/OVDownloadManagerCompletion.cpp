// The end of a download: a finished transfer becomes a stored item (moved, repaired, described
// by the server, registered in the item store, the server told), a failed one a failed queue
// item; cancelling, and the look at the stored files at start.

#include "Source/downloads/OVDownloadManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Source/connection/OVCall.h"
#include "Source/connection/OVError.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerInfo.h"
#include "Source/core/OVStringAdditions.h"
#include "Source/media/OVGlobalSettings.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVLoadItemRequest.h"
#include "Source/media/OVLoadItemResponse.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVValue.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A name in the folder holds "<40 hex digits>-" before the file name, and its temporary twin
// "." before and ".incoming" after it; together they stay within the usual 255-byte limit.
constexpr size_t kNameLimit = 255;
constexpr const char* kIncomingSuffix = ".incoming";
constexpr size_t kFileNameLimit = kNameLimit - 41 - 1 - 9;
constexpr size_t kLongestKeptExtension = 16;
// The duplicate-bytes repair copies this much at a time.
constexpr size_t kRepairPiece = 1 << 20;

double now2001()
{
    return fnd::Date::now().timeIntervalSinceReferenceDate();
}

// The canonical decomposed form; invalid UTF-8 comes back with U+FFFD in its place.
std::string decomposed(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (U_FAILURE(status)) {
        std::string out;
        source.toUTF8String(out);
        return out;
    }
    icu::UnicodeString result = nfd->normalize(source, status);
    std::string out;
    (U_FAILURE(status) ? source : result).toUTF8String(out);
    return out;
}

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The platform's resume data an error carries, if any (read without touching the error).
std::optional<fnd::Data> resumeDataOfError(const fnd::ErrorPtr& error)
{
    if (!error) return std::nullopt;
    const fnd::Value& value = std::as_const(error->userInfo)[fnd::kErrorResumeDataKey];
    if (!value.isData()) return std::nullopt;
    return value.asData();
}

fnd::ErrorPtr fileError(const std::string& message)
{
    return fnd::Error::make(fnd::kFileErrorDomain, 512, message);
}

}  // namespace

int64_t OVDownloadManager::listedFileSize(const Orvane_OVItem& item)
{
    const OVValue* size = ovValueForKey(item.properties(), kOVPropertySize);
    return size && size->isNumber() ? std::max<int64_t>(0, size->asInt(0)) : 0;
}

// --- the stored-files folder --------------------------------------------------------------------

std::string OVDownloadManager::storedFilesFolder()
{
    return fnd::Paths::documents() + "/" + kOVStoredFilesFolderName;
}

std::string OVDownloadManager::storedFileName(const std::string& fileName)
{
    // Each code point of the decomposed name: "/" and control characters become "_".
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(decomposed(fileName));
    icu::UnicodeString safe;
    for (int32_t i = 0; i < name.length();) {
        const UChar32 c = name.char32At(i);
        i += U16_LENGTH(c);
        safe.append((c == '/' || isControl(char32_t(c))) ? UChar32('_') : c);
    }
    std::string out;
    safe.toUTF8String(out);
    if (out.size() <= kFileNameLimit) return out;
    // Too long: the stem is cut, a short extension kept (players go by it).
    const size_t dot = out.find_last_of('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && out.size() - dot <= kLongestKeptExtension) extension = out.substr(dot);
    return cutUtf8(out.substr(0, out.size() - extension.size()), kFileNameLimit - extension.size()) + extension;
}

std::string OVDownloadManager::destinationPathForItemId(const std::string& itemId, const std::string& fileName)
{
    const std::string folder = storedFilesFolder();
    fnd::File::createDirectories(folder);
    addSkipBackupAttributeToItemAtPath(folder);
    return folder + "/" + ovSHA1(itemId) + "-" + storedFileName(fileName);
}

bool OVDownloadManager::addSkipBackupAttributeToItemAtPath(const std::string& path)
{
    return fnd::File::setExcludedFromBackup(path);
}

std::string OVDownloadManager::incomingPathForDestination(const std::string& destination)
{
    const size_t slash = destination.find_last_of('/');
    return destination.substr(0, slash + 1) + "." + destination.substr(slash + 1) + kIncomingSuffix;
}

std::string OVDownloadManager::incomingPathForItem(const OVDownloadManagerQueueItem& item)
{
    return incomingPathForDestination(storedFilesFolder() + "/" + ovSHA1(item.itemId().value_or("")) + "-" +
                                      storedFileName(item.fileName().value_or("")));
}

// --- the duplicate-bytes repair -----------------------------------------------------------------

std::optional<int64_t> OVDownloadManager::duplicateBytesFromHeader(const std::optional<std::string>& header)
{
    if (!header) return 0;
    std::string text = *header;
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(text);
}

bool OVDownloadManager::fixDuplicateBytes(int64_t n, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && n > 0 && n < int64_t(st.st_size);
    if (ok) {
        const int64_t keep = int64_t(st.st_size) - n;
        // The bytes move forward from behind: a piece is always read before a later write could
        // reach it, since the source lies `keep` bytes ahead of the destination.
        std::vector<char> piece(size_t(std::min<int64_t>(n, int64_t(kRepairPiece))));
        for (int64_t done = 0; ok && done < n;) {
            const size_t want = size_t(std::min<int64_t>(n - done, int64_t(piece.size())));
            const ssize_t got = ::pread(fd, piece.data(), want, keep + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = false;
                break;
            }
            for (ssize_t written = 0; written < got;) {
                const ssize_t w = ::pwrite(fd, piece.data() + written, size_t(got - written), done + written);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                written += w;
            }
            done += got;
        }
        ok = ok && ::ftruncate(fd, keep) == 0;
    }
    ::close(fd);
    return ok;
}

// --- a transfer ends ------------------------------------------------------------------------------

void OVDownloadManager::didFinishDownloadingTo(net::DownloadSession&, net::DownloadTask& finished,
                                               const std::string& location)
{
    auto task = finished.shared_from_this();
    auto state = downloadStateForTask(task);
    const auto response = task->response();
    const int status = response ? response->statusCode() : 0;
    const bool success = status >= 200 && status < 300;
    auto item = queueItemForState(state);
    if (!state || !item) {
        // A transfer that named no item (a refused generic one among them) stored nothing for
        // anyone; its items are asked for again by a later pass.
        if (state) dropUnboundSlot(state);
        fnd::File::remove(location);
        return;
    }
    const std::string itemId = *item->itemId();
    // The server sent an item again while another transfer's copy of it is being stored (its
    // queue still named the item): this copy serves nobody, and the queue is told again.
    if (std::any_of(downloadStates_.begin(), downloadStates_.end(), [&](const auto& other) {
            return other != state && other->finishing() && other->itemId() == state->itemId();
        })) {
        fnd::File::remove(location);
        deleteTemporaryFileForResumeData(state->resumeData());
        std::erase(downloadStates_, state);
        itemsDidChange(false);
        updateDownloadTasks();
        return;
    }
    // A file without the answer it came with (a transfer finished just before the program
    // ended, recorded before answers were) cannot be told to be the item: fetched again.
    if (!response) {
        fnd::File::remove(location);
        deleteTemporaryFileForResumeData(state->resumeData());
        std::erase(downloadStates_, state);
        itemsDidChange(false);
        scheduleRetryPass();
        return;
    }
    // A transfer refused before the server looked at its item (a busy server names none) is no
    // failure of the item: it waits with its resume data, if any, for a later pass.
    if (!success && !response->valueForHeaderField("X-DTR-ItemId")) {
        fnd::File::remove(location);
        if (state->resumeData()) {
            state->setTask(nullptr);
            state->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
        } else {
            // A transfer taken back after a restart has no resume data: the item is asked for
            // again from its start.
            std::erase(downloadStates_, state);
        }
        itemsDidChange(false);
        scheduleRetryPass();
        return;
    }
    // The body of an error answer is no file of the item.
    if (status == 404) {
        failItem(itemId, state, ovErrorWithMessage(kOVDownloadFileNotFoundMessage));
        return;
    }
    if (!success) {
        failItem(itemId, state, ovErrorWithMessage("HTTP error " + std::to_string(status)));
        return;
    }

    // The file waits beside its destination until it is described and stored, so that a copy
    // stored earlier under the same name stays until the new one takes its place.
    const std::string destination = destinationPathForItemId(itemId, item->fileName().value_or(""));
    const std::string incoming = incomingPathForDestination(destination);
    fnd::File::remove(incoming);
    std::string moveError;
    if (!fnd::File::move(location, incoming, &moveError)) {
        fnd::Console::logf("Couldn't move downloaded file: %s", moveError.c_str());
        failItem(itemId, state, fileError(moveError));
        return;
    }
    const auto duplicates = duplicateBytesFromHeader(response->valueForHeaderField("X-DTR-Duplicate-Bytes"));
    if (!duplicates || (*duplicates > 0 && !fixDuplicateBytes(*duplicates, incoming))) {
        fnd::Console::logf("Couldn't repair downloaded file (duplicate bytes \"%s\")",
                           response->valueForHeaderField("X-DTR-Duplicate-Bytes").value_or("").c_str());
        failItem(itemId, state, ovErrorWithMessage(kOVDownloadRepairFailedMessage));
        return;
    }
    OVPasswordManager::instance()->setFallbackCredentials(credentialsFromURL(task->currentRequest().url()),
                                                          connection_->connectionId());
    // The transfer's end can be handled before its progress reports are: the item shows what
    // the transfer brought, whatever reached it before.
    const int64_t expected = task->countOfBytesExpectedToReceive();
    item->setBytesWritten(task->countOfBytesReceived());
    if (expected >= 0) item->setBytesExpectedActual(expected);
    downloadProgressDidChange();
    state->setFinishing(true);
    ++finishingDownloadsInProgress_;
    requestMetadata(itemId, state, incoming, destination);
}

void OVDownloadManager::requestMetadata(const std::string& itemId,
                                        const std::shared_ptr<OVDownloadManagerDownloadState>& state,
                                        const std::string& incoming, const std::string& destination)
{
    auto request = OVLoadItemRequest::requestWithItemId(itemId);
    request->setLoadChildren(false);
    request->setItemDetailsLoadPolicy(1);
    request->setLoadImages(true);
    std::weak_ptr<OVDownloadManager> weak = self();
    auto finishing = [weak] {
        auto me = weak.lock();
        if (!me) return;
        --me->finishingDownloadsInProgress_;
        me->checkCompletionHandler();
    };
    auto handle = OVServer::callMethod(
        "loadItems", connection_, OVLoadItemRequest::JSONize({request}),
        [weak, itemId, state, incoming, destination, request, finishing](const std::shared_ptr<OVCallResponse>& response) {
            auto me = weak.lock();
            if (!me) return;
            auto item = me->activeItemForItemId(itemId);
            if (!item) {
                // Cancelled while the server was asked: the server has heard of that already.
                fnd::File::remove(incoming);
                finishing();
                return;
            }
            auto responses = OVLoadItemResponse::deJSONize(response ? response->data() : fnd::Value(), request);
            auto loaded = responses.empty() ? nullptr : responses.back()->item();
            auto info = loaded ? loaded->mediaInfo() : nullptr;
            const bool usable = info && (!info->parsingErrors() || info->parsingErrors()->empty() || info->videoStream());
            if (!usable) {
                fnd::Console::log("Error retrieving meta data");
                me->failItem(itemId, state, ovErrorWithMessage(kOVDownloadNoMetadataMessage));
                // Nothing was stored: the server keeps its converted copy.
                me->notifyServerAboutDownloadFinishedForItem(itemId, true, finishing);
                return;
            }
            // The server's own word on the file's size (its listing, else its size answer): a file
            // of another size is not the item, whatever its transfer's answer claimed.
            const int64_t listed = listedFileSize(*loaded);
            const int64_t expected = listed > 0 ? listed : item->knownFileSize();
            const int64_t arrived = int64_t(fnd::File::size(incoming).value_or(0));
            if (expected > 0 && arrived != expected) {
                fnd::Console::logf("Downloaded file of %lld bytes, the item has %lld", static_cast<long long>(arrived),
                                   static_cast<long long>(expected));
                fnd::File::remove(incoming);
                me->failItem(itemId, state,
                             ovErrorWithMessage(messageForItem(
                                 arrived < expected ? kOVDownloadIncompleteFormat : kOVDownloadTooLongFormat, *item)));
                me->notifyServerAboutDownloadFinishedForItem(itemId, true, finishing);
                return;
            }
            std::string error;
            if (!fnd::File::replace(incoming, destination, &error)) {
                fnd::Console::logf("Couldn't move downloaded file: %s", error.c_str());
                me->failItem(itemId, state, fileError(error));
                me->notifyServerAboutDownloadFinishedForItem(itemId, true, finishing);
                return;
            }
            loaded->setPath(destination);
            loaded->setDownloadConnectionId(me->connection_->connectionId());
            auto serverInfo = response ? response->serverInfo() : nullptr;
            loaded->setDownloadUserId(serverInfo ? serverInfo->userId() : std::nullopt);
            if (!OVItemStore::instance()->storeItem(*loaded)) {
                fnd::Console::logf("Couldn't store downloaded item %s", itemId.c_str());
                me->failItem(itemId, state, ovErrorWithMessage(kOVDownloadStoreFailedMessage));
                me->notifyServerAboutDownloadFinishedForItem(itemId, true, finishing);
                return;
            }
            std::erase(me->activeItems_, item);
            std::erase(me->downloadStates_, state);
            // Other copies the server sent of the item (one broken off with resume data, one
            // still under way) serve nobody now; the items left without a slot are asked for.
            const bool dropped = me->dropSlotsOfInactiveItem(itemId);
            item->setCompletionTime(now2001());
            me->completedItems_.push_back(item);
            me->itemsDidChange();
            if (dropped) me->updateDownloadTasks();
            me->notifyServerAboutDownloadFinishedForItem(itemId, false, finishing);
        },
        [weak, itemId, state, incoming, finishing](const fnd::ErrorPtr& error, bool* handled) {
            *handled = true;
            fnd::File::remove(incoming);
            auto me = weak.lock();
            if (!me) return;
            const std::string details = error ? error->userInfo.description() : std::string("(null)");
            fnd::Console::logf("Error retrieving meta data: %s", details.c_str());
            char message[1024];
            std::snprintf(message, sizeof message, kOVDownloadMetadataErrorFormat, details.c_str());
            me->failItem(itemId, state, ovErrorWithMessage(message));
            finishing();
        },
        [weak, state, incoming, finishing](bool) {
            fnd::File::remove(incoming);
            state->setFinishing(false);
            finishing();
        },
        kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagBackground);
    if (handle)
        registerCleanupBlock([handle] { handle->cancel(); });
}

void OVDownloadManager::didComplete(net::DownloadSession&, net::DownloadTask& completed, const fnd::ErrorPtr& error)
{
    if (!error) return;
    const bool urlError = error->domain == fnd::kURLErrorDomain;
    if (urlError && error->code == fnd::kURLErrorCancelled) return;
    auto state = downloadStateForTask(completed.shared_from_this());
    const auto resume = resumeDataOfError(error);
    // A transfer of an item that heard nothing for the request's time-out is no failure of the
    // item either: the server went silent, and the transfer is tried again as a lost one is.
    const bool timedOut = urlError && error->code == fnd::kURLErrorTimedOut && state && state->itemId();
    const bool lost = timedOut || (urlError && (error->code == fnd::kURLErrorCannotConnectToHost ||
                                                error->code == fnd::kURLErrorNetworkConnectionLost));
    if (lost && resume) {
        // The next scheduling pass continues where the transfer stopped, possibly elsewhere; one
        // comes a little later even when nothing else asks for it.
        if (state && !stopped_ && (!state->itemId() || activeItemForItemId(*state->itemId()))) {
            state->setTask(nullptr);
            state->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
            keepResumeDataForSlot(state, resume);
            save();
            scheduleRetryPass();
        } else {
            // Its slot went meanwhile (given up, or paused away while the connection broke), or
            // the item its answer named left the queue before this news came (stored from
            // another copy, or cancelled): nobody continues from its partial file.
            deleteTemporaryFileForResumeData(resume);
            if (state) {
                std::erase(downloadStates_, state);
                itemsDidChange(false);
            }
        }
        return;
    }
    if (lost) {
        // Lost before a byte could be kept: no failure of the item, which a later pass asks for
        // again. Nobody continues from resume data the slot still held either.
        if (state) {
            deleteTemporaryFileForResumeData(state->resumeData());
            std::erase(downloadStates_, state);
            itemsDidChange(false);
            scheduleRetryPass();
        }
        return;
    }
    if (!state) {
        deleteTemporaryFileForResumeData(resume);  // nobody continues from it
        return;
    }
    auto item = queueItemForState(state);
    if (!item) {
        failItem(state->itemId(), state, error);
        return;
    }
    // What arrived before the disk was full stays with the item, so that a retry continues it once
    // there is room.
    if (resume && !keepResumeDataForSlot(state, resume)) return;
    failItem(state->itemId(), state, errorForItem(*item, error));
}

std::string OVDownloadManager::messageForItem(const char* format, const OVDownloadManagerQueueItem& item)
{
    const std::string name = item.fileName().value_or("");
    std::string out;
    for (const char* at = format; *at; ++at) {
        if (at[0] == '%' && at[1] == 's') {
            out += name;
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

fnd::ErrorPtr OVDownloadManager::errorForItem(const OVDownloadManagerQueueItem& item, const fnd::ErrorPtr& error)
{
    if (net::isOutOfSpaceError(error)) return ovErrorWithMessage(messageForItem(kOVDownloadNoSpaceFormat, item));
    if (error && error->domain == fnd::kURLErrorDomain && error->code == net::kURLErrorDataLengthExceedsMaximum)
        return ovErrorWithMessage(messageForItem(kOVDownloadTooLongFormat, item));
    return error;
}

void OVDownloadManager::failItem(const std::optional<std::string>& itemId,
                                 const std::shared_ptr<OVDownloadManagerDownloadState>& state, const fnd::ErrorPtr& error)
{
    if (state) {
        if (state->task()) state->task()->cancel();
        std::erase(downloadStates_, state);
    }
    if (auto item = itemId ? activeItemForItemId(*itemId) : nullptr) {
        auto resume = resumeDataOfError(error);
        item->setResumeData(resume ? resume : (state ? state->resumeData() : std::nullopt));
        item->setError(error);
        // Only what this download brought goes; a copy stored before under the same name stays
        // with its item.
        fnd::File::remove(incomingPathForItem(*item));
        std::erase(activeItems_, item);
        failedItems_.push_back(item);
    } else {
        // No item takes the resume data (a generic transfer that timed out before the server
        // named its item): nobody continues from its partial file, and the items left without a
        // slot are asked for again.
        deleteTemporaryFileForResumeData(resumeDataOfError(error));
        if (state) deleteTemporaryFileForResumeData(state->resumeData());
        if (downloadStates_.size() < activeItems_.size()) scheduleRetryPass();
    }
    itemsDidChange();
}

bool OVDownloadManager::dropSlotsOfInactiveItem(const std::string& itemId)
{
    if (activeItemForItemId(itemId)) return false;
    bool dropped = false;
    for (const auto& state : States(downloadStates_)) {
        if (state->itemId() != itemId) continue;
        // A running transfer's partial file goes with its cancellation; one that ended already
        // finds no slot when its news arrives and removes what it brought.
        if (state->task()) state->task()->cancel();
        deleteTemporaryFileForResumeData(state->resumeData());
        std::erase(downloadStates_, state);
        dropped = true;
    }
    return dropped;
}

void OVDownloadManager::notifyServerAboutDownloadFinishedForItem(const std::string& itemId, bool cancelled,
                                                                 std::function<void()> done)
{
    if (!OVGlobalSettings::settings()->deleteConvertedFilesAfterDownload()) {
        if (done) done();
        return;
    }
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["itemId"] = itemId;
    arguments["cancelled"] = cancelled;
    OVCall::executeJSONCall(
        connection_, "finishDownload", arguments, OVCall::clientInfoForConnection(connection_),
        [done](const std::shared_ptr<OVCallResponse>&) {
            if (done) done();
        },
        [done](const fnd::ErrorPtr&, bool* handled) {
            *handled = true;
            if (done) done();
        },
        nullptr, kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagBackground);
}

void OVDownloadManager::cancelDownloadWithId(const std::string& itemId)
{
    if (auto item = activeItemForItemId(itemId)) {
        auto state = downloadStateForItem(item);
        if (state && state->task()) {
            std::weak_ptr<OVDownloadManager> weak = self();
            cancelTaskByProducingResumeData(state->task(), [weak, state, itemId](std::optional<fnd::Data> data) {
                fnd::RunLoop::main().perform([weak, state, itemId, data] {
                    auto me = weak.lock();
                    if (!me || me->stopped_) {
                        deleteTemporaryFileForResumeData(data);
                        return;
                    }
                    state->setResumeData(data);
                    state->setTask(nullptr);
                    state->setTaskId(OVDownloadManagerDownloadState::kNoTaskId);
                    me->failItem(itemId, state, ovErrorWithMessage(kOVDownloadCancelledMessage));
                });
            });
        } else {
            failItem(itemId, state, ovErrorWithMessage(kOVDownloadCancelledMessage));
            updateDownloadTasks();
        }
    }
    notifyServerAboutDownloadFinishedForItem(itemId, true, nullptr);
}

// --- at start -----------------------------------------------------------------------------------

void OVDownloadManager::checkStoredItems()
{
    const std::string folder = storedFilesFolder();
    std::set<std::string> present;
    for (const auto& name : fnd::File::list(folder)) {
        // A file still waiting to be stored when the process ended belongs to no item.
        if (name.size() > 1 && name[0] == '.' && name.ends_with(kIncomingSuffix)) {
            fnd::File::remove(folder + "/" + name);
            continue;
        }
        present.insert(folder + "/" + name);
    }
    auto store = OVItemStore::instance();
    for (const auto& path : store->pathsForAllItems()) {
        if (present.count(path)) continue;
        fnd::Console::logf("Fire %s no longer present, removing from database", path.c_str());
        store->removeItemWithPath(path);
    }
}
