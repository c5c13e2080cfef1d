#include "Server/Foundation/XMLReader.h"

#include <Poco/Exception.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <limits>
#include <mutex>

namespace Orvane::Foundation {

namespace {

// Only errors count; warnings leave the reader as it is.
void onReaderError(void* context, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr)
{
    if (severity != XML_PARSER_SEVERITY_ERROR)
        return;
    auto* holder = static_cast<XMLReader::ReaderHolder*>(context);
    holder->hasError = true;
    holder->errorMessage = String(message).trim();
}

void ignoreGenericError(void*, const char*, ...) {}

String takeXmlString(xmlChar* text)
{
    if (!text)
        return String();
    String result(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return result;
}

} // namespace

XMLReader::ReaderHolder::ReaderHolder(const String& document, const String& baseAddress, int options)
    : document(document)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
    // Errors without a parser context (input in a broken encoding) go to libxml2's generic
    // handler, which prints to standard error; the reader's own handler and its result report
    // the failure instead. The handler is per thread in libxml2: set on the parsing thread.
    xmlSetGenericErrorFunc(nullptr, &ignoreGenericError);

    if (this->document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Poco::InvalidArgumentException("XML document too large");
    reader = xmlReaderForMemory(this->document.data(), static_cast<int>(this->document.size()),
                                baseAddress.empty() ? nullptr : baseAddress.c_str(), nullptr, options);
    if (!reader)
        throw Poco::OutOfMemoryException("Cannot create XML reader");
    xmlTextReaderSetErrorHandler(reader, onReaderError, this);
}

XMLReader::ReaderHolder::~ReaderHolder()
{
    if (reader)
        xmlFreeTextReader(reader);
}

XMLReader::XMLReader(const String& document, const String& baseAddress, int options)
    : holder_(new ReaderHolder(document, baseAddress, options))
{
}

XMLReader::ReaderHolder& XMLReader::holder() const
{
    if (holder_.isNull() || !holder_->reader)
        throw Poco::NullPointerException("XMLReader");
    return *holder_;
}

bool XMLReader::read(bool skipBlank)
{
    ReaderHolder& h = holder();
    for (;;) {
        h.lastReadResult = xmlTextReaderRead(h.reader);
        if (h.lastReadResult != 1 || !skipBlank)
            break;
        const int type = xmlTextReaderNodeType(h.reader);
        if (type == Whitespace || type == SignificantWhitespace || type == Comment)
            continue;
        if (type == Text && value().trim().empty())
            continue;
        break;
    }
    return h.lastReadResult == 1;
}

bool XMLReader::isOk() const
{
    // A failed read (-1) counts as not ok even when libxml2 reported no message,
    // so loops over the nodes always end.
    return holder_ && holder_->reader && holder_->lastReadResult == 1 && !holder_->hasError;
}

bool XMLReader::hasError() const
{
    return holder().hasError;
}

String XMLReader::errorMessage() const
{
    return holder().errorMessage;
}

std::int32_t XMLReader::lastReadResult() const
{
    return holder().lastReadResult;
}

std::int32_t XMLReader::nodeType() const
{
    return xmlTextReaderNodeType(holder().reader);
}

bool XMLReader::isEmptyElement() const
{
    return xmlTextReaderIsEmptyElement(holder().reader) == 1;
}

String XMLReader::name() const
{
    const xmlChar* text = xmlTextReaderConstName(holder().reader);
    return text ? String(reinterpret_cast<const char*>(text)) : String();
}

String XMLReader::value() const
{
    const xmlChar* text = xmlTextReaderConstValue(holder().reader);
    return text ? String(reinterpret_cast<const char*>(text)) : String();
}

String XMLReader::attribute(const String& attributeName) const
{
    return takeXmlString(
        xmlTextReaderGetAttribute(holder().reader, reinterpret_cast<const xmlChar*>(attributeName.c_str())));
}

} // namespace Orvane::Foundation
