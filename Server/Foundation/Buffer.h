#pragma once

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/RefCountedObject.h"
#include "Server/Foundation/Vector.h"

#include <cstddef>

namespace Orvane::Foundation {

// A byte buffer whose copies share their bytes until one of them writes: the
// first write through a shared holder copies the bytes into a holder of its own.
// A default-made Buffer has no holder; any access to it throws
// Poco::NullPointerException.
class Buffer
{
public:
    class BufferHolder : public RefCountedObject
    {
    public:
        BufferHolder() = default;
        explicit BufferHolder(std::size_t size) : bytes(size, 0) {}
        explicit BufferHolder(Vector<unsigned char> content) : bytes(std::move(content)) {}

        Vector<unsigned char> bytes;

    protected:
        ~BufferHolder() override;
    };

    Buffer() = default;
    // size bytes of value 0.
    explicit Buffer(std::size_t size);
    Buffer(const void* data, std::size_t size);

    bool isNull() const noexcept { return holder_.isNull(); }
    // Whether another Buffer shares these bytes.
    bool isShared() const;

    // Read access.
    std::size_t size() const { return holder_->bytes.size(); }
    bool empty() const { return holder_->bytes.empty(); }
    const unsigned char* data() const { return holder_->bytes.data(); }
    const Vector<unsigned char>& bytes() const { return holder_->bytes; }
    unsigned char at(std::size_t index) const { return holder_->bytes.at(index); }

    // Write access; each copies shared bytes first.
    unsigned char* mutableData();
    Vector<unsigned char>& mutableBytes();
    void set(std::size_t index, unsigned char value);
    void append(const void* data, std::size_t size);
    void append(unsigned char value);
    void resize(std::size_t size);

    const AutoPtr<BufferHolder>& holder() const noexcept { return holder_; }

private:
    BufferHolder& writableHolder();

    AutoPtr<BufferHolder> holder_;
};

} // namespace Orvane::Foundation
