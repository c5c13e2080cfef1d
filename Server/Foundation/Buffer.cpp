/*
 * Implements the copy-on-write side of the buffer. Every writing method goes through
 * writableHolder, which replaces a shared holder with a private copy, so a write does not reach
 * other Buffers that shared the bytes. Reading methods in the header skip that step.
 */
#include "Server/Foundation/Buffer.h"

#include <Poco/Exception.h>

namespace Orvane::Foundation {

Buffer::BufferHolder::~BufferHolder() = default;

Buffer::Buffer(std::size_t size) : holder_(new BufferHolder(size))
{
}

Buffer::Buffer(const void* data, std::size_t size) : holder_(new BufferHolder())
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With size 0 nothing is read, so data may then be null.
    if (size > 0)
        holder_->bytes.insert(holder_->bytes.end(), bytes, bytes + size);
}

bool Buffer::isShared() const
{
    return holder_->referenceCount() > 1;
}

Buffer::BufferHolder& Buffer::writableHolder()
{
    if (holder_.isNull())
        throw Poco::NullPointerException();
    // The count is read without the holder's lock: a holder this Buffer owns
    // alone cannot gain a new sharer while this Buffer is being written.
    if (holder_->referenceCount() > 1)
        holder_ = AutoPtr<BufferHolder>(new BufferHolder(holder_->bytes));
    return *holder_;
}

// Fetch the pointer again after copying, appending or resizing: a copy made later shares these
// bytes, and a write through the old pointer would show in both.
unsigned char* Buffer::mutableData()
{
    return writableHolder().bytes.data();
}

Vector<unsigned char>& Buffer::mutableBytes()
{
    return writableHolder().bytes;
}

void Buffer::set(std::size_t index, unsigned char value)
{
    writableHolder().bytes.at(index) = value;
}

void Buffer::append(const void* data, std::size_t size)
{
    auto& bytes = writableHolder().bytes;
    const auto* first = static_cast<const unsigned char*>(data);
    if (size > 0)
        bytes.insert(bytes.end(), first, first + size);
}

void Buffer::append(unsigned char value)
{
    writableHolder().bytes.push_back(value);
}

void Buffer::resize(std::size_t size)
{
    writableHolder().bytes.resize(size, 0);
}

} // namespace Orvane::Foundation
