#pragma once

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/String.h"

#include <cstdint>

struct _xmlTextReader;

namespace Orvane::Foundation {

// A streaming XML reader over a document held in memory: a thin wrapper of the
// libxml2 text reader. Copies share one reader. Every operation on a reader made
// by the default constructor throws Poco::NullPointerException.
class XMLReader
{
public:
    // Node types the reader reports.
    enum NodeType : std::int32_t {
        Element = 1,
        Text = 3,
        CData = 4,
        EntityReference = 5,
        Comment = 8,
        DocumentType = 10,
        Whitespace = 13,
        SignificantWhitespace = 14,
        EndElement = 15,
    };

    // Owns the libxml2 reader and the copy of the document it reads from.
    class ReaderHolder : public RefCountedObject
    {
    public:
        ReaderHolder(const String& document, const String& baseAddress, int options);

        // 1: a node was read, 0: end of document, -1: error. 1 before the first read.
        std::int32_t lastReadResult = 1;
        bool hasError = false;
        // The text of the last error libxml2 reported.
        String errorMessage;
        _xmlTextReader* reader = nullptr;
        String document;

    protected:
        ~ReaderHolder() override;
    };

    XMLReader() = default;
    // options: libxml2 parser options (XML_PARSE_*). An empty base address means none.
    XMLReader(const String& document, const String& baseAddress, int options);

    // Reads the next node; true only when one was read. With skipBlank, reads on
    // over white space, comments and text that is empty after trimming.
    bool read(bool skipBlank);
    // A node is at hand: the last read gave one and libxml2 reported no error.
    bool isOk() const;
    bool hasError() const;
    String errorMessage() const;
    std::int32_t lastReadResult() const;

    std::int32_t nodeType() const;
    bool isEmptyElement() const;
    String name() const;
    // The node's text value; empty when it has none.
    String value() const;
    // The attribute's value; empty when the element has no such attribute.
    String attribute(const String& attributeName) const;

    bool isNull() const noexcept { return holder_.isNull(); }

private:
    ReaderHolder& holder() const;

    AutoPtr<ReaderHolder> holder_;
};

} // namespace Orvane::Foundation
