/*
 * Parses a property list into one optional dictionary, lets callers read and change a few of its
 * entries in place, and writes the result out as XML. The constructor is the single point where
 * the dictionary is set, so its outcome decides how the other methods behave. Edits stay in memory
 * until createData is called.
 */
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Network/DownloadSession.h"

OVURLSessionTaskResumeData::OVURLSessionTaskResumeData(const fnd::Data& data)
{
    std::string error;
    auto value = fnd::PropertyList::read(data, &error);
    if (value && value->isDictionary()) {
        dictionary_ = std::move(*value);
        return;
    }
    // Parsing succeeded here, so the reason has to be supplied for the log line below.
    if (value) error = "the data is not a dictionary";
    fnd::Console::logf("Error parsing URLSessionTask Resume Data: %s", error.c_str());
}

std::optional<fnd::Data> OVURLSessionTaskResumeData::createData() const
{
    if (!dictionary_) return std::nullopt;
    if (!fnd::PropertyList::fitsDepth(*dictionary_)) {
        fnd::Console::log("Error writing URLSessionTask Resume Data: too deeply nested");
        return std::nullopt;
    }
    std::string xml = fnd::PropertyList::writeXML(*dictionary_);
    return fnd::Data(xml.begin(), xml.end());
}

std::optional<std::string> OVURLSessionTaskResumeData::localPath() const
{
    if (!dictionary_ || !(*dictionary_)[net::kResumeInfoLocalPathKey].isString()) return std::nullopt;
    return (*dictionary_)[net::kResumeInfoLocalPathKey].asString();
}

void OVURLSessionTaskResumeData::setLocalPath(const std::string& path)
{
    if (dictionary_) (*dictionary_)[net::kResumeInfoLocalPathKey] = path;
}

std::optional<std::string> OVURLSessionTaskResumeData::URL() const
{
    if (!dictionary_ || !(*dictionary_)[net::kResumeDownloadURLKey].isString()) return std::nullopt;
    return (*dictionary_)[net::kResumeDownloadURLKey].asString();
}

void OVURLSessionTaskResumeData::setURL(const std::string& url)
{
    if (!dictionary_) return;
    const fnd::Value& version = (*dictionary_)[net::kResumeInfoVersionKey];
    // Checked before either write, so data of another version keeps both its URL and its request.
    if (!version.isInteger() || version.asInt() != 1) return;
    (*dictionary_)[net::kResumeDownloadURLKey] = url;
    // The archived request carries its own URL, so it is unpacked, changed and packed again. When
    // it is not data or can't be unarchived, the URL entry written above still stands.
    const fnd::Value& archived = (*dictionary_)[net::kResumeCurrentRequestKey];
    if (!archived.isData()) return;
    auto request = net::unarchiveRequest(archived.asData());
    if (!request) return;
    request->setUrl(url);
    (*dictionary_)[net::kResumeCurrentRequestKey] = net::archiveRequest(*request);
}

int64_t OVURLSessionTaskResumeData::bytesReceived() const
{
    // -1 can't be mistaken for a transfer that has received 0 bytes.
    if (!dictionary_ || !(*dictionary_)[net::kResumeBytesReceivedKey].isNumber()) return -1;
    return (*dictionary_)[net::kResumeBytesReceivedKey].asInt();
}

void OVURLSessionTaskResumeData::setBytesReceived(uint64_t bytes)
{
    if (dictionary_) (*dictionary_)[net::kResumeBytesReceivedKey] = bytes;
}
