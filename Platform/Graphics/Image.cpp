/*
 * Decodes PNG and JPEG bytes into premultiplied 32-bit Cairo surfaces, encodes them back, and
 * paints them scaled and turned into a rectangle. A Bitmap holds one reference to a Cairo surface,
 * and adoptSurface() is the gate through which the decoders, the recycled memories and the row
 * cuts become bitmaps. An Image is a shared bitmap plus a scale, an orientation and drawing
 * attributes; its with... methods copy that small record and go on sharing the pixels. Code that
 * touches pixel bytes directly flushes the surface before and marks it dirty after writing, so
 * that Cairo's view and the memory agree. Sizes are checked against the caps before pixel memory
 * is allocated.
 */
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/ImageReducedDecode.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace gfx {

namespace {

// Atomic because the provider may be set on one thread while another asks for the scale; null
// means none is set.
std::atomic<double (*)()> gScreenScaleProvider{nullptr};

// The callers' sides fit in 32 bits, so the 64-bit product cannot overflow. Signed callers must
// refuse negative sides first, since the cast would turn them into huge values.
bool withinCaps(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// --- JPEG -----------------------------------------------------------------------------------------------------
// libjpeg reports fatal errors by longjmp; the functions that call into it keep no C++ objects of their own, and
// everything they make lives in the state the caller owns and releases.

struct JpegError {
    // Must stay the first member: the callbacks get a pointer to this part from the library and
    // cast it back to the whole JpegError.
    jpeg_error_mgr pub;
    jmp_buf jump;
    // Set by jpegEmitMessage() and polled by the decoding loop, as the library itself treats early
    // end of data as a mere warning.
    bool truncated;
};

// The library requires that this does not return. The jump lands in the setjmp of whichever Into
// function is running, which then returns false.
void jpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings come with a negative level and trace messages with zero or more. Warnings other than
// the early end are dropped, so a slightly damaged picture still decodes.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // A picture whose data ends early is filled with grey by the library; for us it is no picture.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

// Keeps the library from printing its messages to stderr, which is its default.
void jpegOutputMessage(j_common_ptr) {}

// Owned by decodeJpeg(), outside the function that calls setjmp, so that what was made before a
// jump can still be found and released after it.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cairo_surface_t* surface = nullptr;
    // True once cinfo has been set up and therefore needs jpeg_destroy_decompress().
    bool created = false;
};

// minimumWidth/Height above zero: the library's DCT scaling picks the smallest of its sizes (k/8 of each side,
// k = 1..8) that is at least that large on both sides; the whole picture when none is.
bool jpegDecodeInto(const uint8_t* bytes, size_t size, JpegDecode* st, int minimumWidth, int minimumHeight)
{
    // The error manager has to be in place before the decompressor is created, because creating it
    // can already fail. jpeg_std_error() fills in the defaults, so the three overrides come after
    // it.
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = jpegErrorExit;
    st->err.pub.emit_message = jpegEmitMessage;
    st->err.pub.output_message = jpegOutputMessage;
    st->err.truncated = false;
    // Fatal errors in the library calls below come back here with a nonzero value. Nothing local
    // is read after the jump; the caller cleans up through st.
    if (setjmp(st->err.jump)) return false;
    jpeg_create_decompress(&st->cinfo);
    st->created = true;
    jpeg_mem_src(&st->cinfo, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&st->cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Judges the size the header claims, before any scaling, so a picture over the caps is refused
    // even if its reduced form would fit.
    if (!withinCaps(st->cinfo.image_width, st->cinfo.image_height)) return false;
    // Bytes in the order blue, green, red, alpha are how a little-endian machine stores Cairo's
    // ARGB32. The library fills the alpha byte with 255.
    st->cinfo.out_color_space = JCS_EXT_BGRA;
    if (minimumWidth > 0 || minimumHeight > 0) {
        // For a 4000 x 3000 picture and a minimum of 900 x 600, k = 1 gives 500 x 375, too small,
        // and k = 2 gives 1000 x 750, where the loop stops. A minimum of zero on one side leaves
        // that side unconstrained.
        for (unsigned k = 1; k <= 8; ++k) {
            st->cinfo.scale_num = k;
            st->cinfo.scale_denom = 8;
            jpeg_calc_output_dimensions(&st->cinfo);
            if (st->cinfo.output_width >= unsigned(std::max(minimumWidth, 0)) &&
                st->cinfo.output_height >= unsigned(std::max(minimumHeight, 0)))
                break;
        }
    }
    // Fixes the output size and component count, which is why they are checked after this call and
    // before the surface is made from them.
    jpeg_start_decompress(&st->cinfo);
    if (!withinCaps(st->cinfo.output_width, st->cinfo.output_height) || st->cinfo.output_components != 4)
        return false;
    st->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(st->cinfo.output_width),
                                             int(st->cinfo.output_height));
    if (cairo_surface_status(st->surface) != CAIRO_STATUS_SUCCESS) return false;
    uint8_t* data = cairo_image_surface_get_data(st->surface);
    int stride = cairo_image_surface_get_stride(st->surface);
    // The library advances output_scanline with each row read, so the row address follows it. The
    // surface's stride is used because it need not equal four times the width.
    while (st->cinfo.output_scanline < st->cinfo.output_height) {
        JSAMPROW row = data + size_t(st->cinfo.output_scanline) * size_t(stride);
        if (jpeg_read_scanlines(&st->cinfo, &row, 1) != 1 || st->err.truncated) return false;
    }
    // Reads on to the end of the data, which can still raise the early-end warning; hence the
    // second look at the flag.
    jpeg_finish_decompress(&st->cinfo);
    return !st->err.truncated;
}

// Runs the decoder and then settles ownership: the decompressor is destroyed either way, while the
// surface is destroyed on failure or handed to a Bitmap on success. fullWidth receives the
// unscaled width from the header, and is left untouched on failure.
std::shared_ptr<Bitmap> decodeJpeg(const uint8_t* bytes, size_t size, int minimumWidth = 0, int minimumHeight = 0,
                                   uint32_t* fullWidth = nullptr)
{
    JpegDecode st;
    std::memset(&st.cinfo, 0, sizeof st.cinfo);
    bool ok = jpegDecodeInto(bytes, size, &st, minimumWidth, minimumHeight);
    if (ok && fullWidth) *fullWidth = st.cinfo.image_width;
    if (st.created) jpeg_destroy_decompress(&st.cinfo);
    if (!ok) {
        if (st.surface) cairo_surface_destroy(st.surface);
        return nullptr;
    }
    // The rows were written behind Cairo's back, so it must be told before the surface is used.
    cairo_surface_mark_dirty(st.surface);
    return Bitmap::adoptSurface(st.surface, true);
}

// The encoder's counterpart of JpegDecode, kept by jpegData() for the same reason.
struct JpegEncode {
    jpeg_compress_struct cinfo;
    JpegError err;
    // Null with size zero asks jpeg_mem_dest() to allocate the buffer itself; it does so with
    // malloc, so the buffer is released with free.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    bool created = false;
};

// Feeds the bitmap to the library row by row. The caller must have flushed the surface, and reads
// the result from st->out after true is returned.
bool jpegEncodeInto(const Bitmap* bitmap, int quality, JpegEncode* st)
{
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = jpegErrorExit;
    st->err.pub.emit_message = jpegEmitMessage;
    st->err.pub.output_message = jpegOutputMessage;
    if (setjmp(st->err.jump)) return false;
    jpeg_create_compress(&st->cinfo);
    st->created = true;
    jpeg_mem_dest(&st->cinfo, &st->out, &st->outSize);
    st->cinfo.image_width = JDIMENSION(bitmap->width());
    st->cinfo.image_height = JDIMENSION(bitmap->height());
    st->cinfo.input_components = 4;
    // Premultiplied colour is the colour painted over black.
    st->cinfo.in_color_space = JCS_EXT_BGRX;
    // Derives its settings from in_color_space, so it has to follow that assignment, and the
    // quality has to follow it or be overwritten.
    jpeg_set_defaults(&st->cinfo);
    jpeg_set_quality(&st->cinfo, quality, TRUE);
    jpeg_start_compress(&st->cinfo, TRUE);
    const uint8_t* data = bitmap->bytes();
    while (st->cinfo.next_scanline < st->cinfo.image_height) {
        // The cast is for the library's signature; the compressor just reads the row.
        JSAMPROW row = const_cast<uint8_t*>(data) + size_t(st->cinfo.next_scanline) * size_t(bitmap->bytesPerRow());
        jpeg_write_scanlines(&st->cinfo, &row, 1);
    }
    jpeg_finish_compress(&st->cinfo);
    return true;
}

// --- PNG ------------------------------------------------------------------------------------------------------

std::shared_ptr<Bitmap> decodePng(const uint8_t* bytes, size_t size)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return nullptr;
    // The header has been read but no pixels yet, so an oversized picture costs no pixel memory.
    // Leaving before the read is finished requires png_image_free().
    if (!withinCaps(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    // A palette may carry transparent entries, so it counts as possibly having alpha until the
    // pixels have been looked at.
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 || image.colormap_entries > 0;
    auto bitmap = Bitmap::create(int(image.width), int(image.height), !hasAlpha);
    if (!bitmap) {
        png_image_free(&image);
        return nullptr;
    }
    // Setting the format between begin and finish makes the library convert grey, palette and
    // 16-bit pictures to these four bytes per pixel.
    image.format = PNG_FORMAT_BGRA;
    uint8_t* data = bitmap->mutableBytes();
    if (!png_image_finish_read(&image, nullptr, data, bitmap->bytesPerRow(), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    // Straight alpha to premultiplied.
    bool opaque = true;
    for (int y = 0; y < bitmap->height(); ++y) {
        uint8_t* p = data + size_t(y) * size_t(bitmap->bytesPerRow());
        for (int x = 0; x < bitmap->width(); ++x, p += 4) {
            unsigned a = p[3];
            // Full alpha leaves the colours as they are. Below it they are scaled and rounded: 200
            // at alpha 128 gives (25600 + 127) / 255 = 100.
            if (a == 255) continue;
            opaque = false;
            p[0] = uint8_t((p[0] * a + 127) / 255);
            p[1] = uint8_t((p[1] * a + 127) / 255);
            p[2] = uint8_t((p[2] * a + 127) / 255);
        }
    }
    bitmap->markDirty();
    if (opaque == bitmap->isOpaque()) return bitmap;
    // Keep the flag truthful: a PNG with an alpha channel that is full everywhere is opaque.
    cairo_surface_reference(bitmap->cairoSurface());
    return Bitmap::adoptSurface(bitmap->cairoSurface(), opaque);
}

bool isPng(const uint8_t* bytes, size_t size)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= 8 && std::memcmp(bytes, sig, 8) == 0;
}

// The length is tested first, so short input is not read past its end.
bool isJpeg(const uint8_t* bytes, size_t size) { return size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff; }

}  // namespace

double mainScreenScale()
{
    // Loaded once, so the pointer tested is the pointer called even if it is replaced in between.
    auto provider = gScreenScaleProvider.load();
    double scale = provider ? provider() : 1;
    // Zero, negative and NaN all fail the comparison and become 1, so callers can divide by the
    // result.
    return scale > 0 ? scale : 1;
}

void setMainScreenScaleProvider(double (*provider)()) { gScreenScaleProvider = provider; }

// --- Bitmap ---------------------------------------------------------------------------------------------------

Bitmap::~Bitmap()
{
    // Drops this bitmap's reference. When it is the last one, Cairo also runs the release
    // functions attached by createForOverwrite() and rowsOf().
    if (surface_) cairo_surface_destroy(surface_);
}

// Gives a bitmap of zeroed pixels, that is, transparent black. Null for a size that is not
// positive or is over the caps, or when memory runs out.
std::shared_ptr<Bitmap> Bitmap::create(int width, int height, bool opaque)
{
    if (width <= 0 || height <= 0 || !withinCaps(uint64_t(width), uint64_t(height))) return nullptr;
    // On failure Cairo returns a surface in an error state, not null; adoptSurface() recognises
    // it, destroys it and returns null.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    return adoptSurface(surface, opaque);
}

namespace {

// The pixel memories of bitmaps made for overwriting, kept once their surface is gone for the next
// bitmap of the same size. Bounded in count and bytes; the oldest goes first.
class OverwriteStore {
public:
    static constexpr size_t kMaxKept = 4;
    static constexpr size_t kMaxKeptBytes = 64u << 20;

    static OverwriteStore& shared()
    {
        static auto* store = new OverwriteStore;  // never destroyed: surfaces may go at exit
        return *store;
    }

    // Hands out a kept memory of exactly this many bytes, or a new one from malloc; null when that
    // fails. Shape does not matter: 100 x 200 and 200 x 100 pixels both need 80000 bytes. The
    // contents are whatever was there before.
    uint8_t* take(size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->bytes == bytes) {
                    uint8_t* memory = it->memory;
                    keptBytes_ -= bytes;
                    kept_.erase(it);
                    return memory;
                }
        }
        return static_cast<uint8_t*>(std::malloc(bytes));
    }

    // Takes ownership of the memory. The newest block stays and older ones make room: with 40 MB
    // kept, giving 30 MB makes 70, over the 64 MB bound, so the 40 MB block is dropped.
    void give(uint8_t* memory, size_t bytes)
    {
        // Collected under the lock but freed after it, so other threads do not wait for the
        // freeing of large blocks.
        std::vector<uint8_t*> drop;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (bytes <= kMaxKeptBytes) {
                kept_.push_back({memory, bytes});
                keptBytes_ += bytes;
                // Ownership has passed to the list; the free() below then does nothing. A block
                // too large to keep skips this and is freed there.
                memory = nullptr;
            }
            while (kept_.size() > kMaxKept || keptBytes_ > kMaxKeptBytes) {
                drop.push_back(kept_.front().memory);
                keptBytes_ -= kept_.front().bytes;
                kept_.erase(kept_.begin());
            }
        }
        std::free(memory);
        for (uint8_t* m : drop) std::free(m);
    }

    size_t keptCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_.size();
    }

private:
    struct Kept {
        uint8_t* memory;
        size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
    // Sum of the bytes in kept_; changes together with it under mutex_.
    size_t keptBytes_ = 0;
};

// What a surface carries so that its memory can go back to the store: the store matches by byte
// count, which the pointer alone does not tell.
struct OverwriteMemory {
    uint8_t* memory;
    size_t bytes;
};

// Cairo tells user data apart by the address of the key, so the object needs no value but must be
// a distinct one.
const cairo_user_data_key_t kOverwriteMemoryKey{};

// Run by Cairo when the last reference to the surface goes, on whatever thread that happens, which
// is why the store locks.
void giveBackOverwriteMemory(void* data)
{
    auto* held = static_cast<OverwriteMemory*>(data);
    OverwriteStore::shared().give(held->memory, held->bytes);
    delete held;
}

}  // namespace

// Like create(), but the pixels start with arbitrary content, possibly those of an earlier bitmap.
// The caller must write all of them before the bitmap is shown.
std::shared_ptr<Bitmap> Bitmap::createForOverwrite(int width, int height, bool opaque)
{
    if (width <= 0 || height <= 0 || !withinCaps(uint64_t(width), uint64_t(height))) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return nullptr;
    const size_t bytes = size_t(stride) * size_t(height);
    uint8_t* memory = OverwriteStore::shared().take(bytes);
    if (!memory) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(memory, CAIRO_FORMAT_ARGB32, width, height, stride);
    // Cairo does not own memory passed in this way, so the record is attached to the surface to
    // return it at the right time.
    auto* held = new OverwriteMemory{memory, bytes};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kOverwriteMemoryKey, held, giveBackOverwriteMemory) !=
            CAIRO_STATUS_SUCCESS) {
        // The surface goes first, as it still points at the memory. Its release function was not
        // attached, so the memory is given back by hand.
        cairo_surface_destroy(surface);
        giveBackOverwriteMemory(held);
        return nullptr;
    }
    return adoptSurface(surface, opaque);
}

size_t Bitmap::keptForOverwrite() { return OverwriteStore::shared().keptCount(); }

// Takes over the caller's reference whatever the outcome: on refusal the surface is destroyed
// here, so the caller must not touch it again. Accepts image surfaces in ARGB32, the layout the
// pixel code in Image relies on.
std::shared_ptr<Bitmap> Bitmap::adoptSurface(cairo_surface_t* surface, bool opaque)
{
    if (!surface) return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    std::shared_ptr<Bitmap> bitmap(new Bitmap);
    bitmap->surface_ = surface;
    bitmap->data_ = cairo_image_surface_get_data(surface);
    bitmap->width_ = cairo_image_surface_get_width(surface);
    bitmap->height_ = cairo_image_surface_get_height(surface);
    bitmap->stride_ = cairo_image_surface_get_stride(surface);
    bitmap->opaque_ = opaque;
    return bitmap;
}

namespace {
const cairo_user_data_key_t kRowsSourceKey{};
}  // namespace

// Makes a bitmap that shows a run of rows of another without copying them, using the source's
// stride. Null for a null source or rows outside it.
std::shared_ptr<const Bitmap> Bitmap::rowsOf(const std::shared_ptr<const Bitmap>& source, int firstRow, int rows)
{
    // Written as a subtraction because firstRow + rows could overflow. With 100 rows in the source
    // and 30 wanted, row 70 is the last start allowed.
    if (!source || firstRow < 0 || rows <= 0 || firstRow > source->height_ - rows) return nullptr;
    // The surface only reads these pixels: the bitmap handed out is const, and so is the source's.
    auto* data = const_cast<uint8_t*>(source->data_) + size_t(firstRow) * size_t(source->stride_);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, source->width_, rows, source->stride_);
    // A shared pointer on the heap, attached to the surface, keeps the source's pixels alive for
    // as long as the surface exists, even if the cut bitmap itself is gone and Cairo still holds a
    // reference.
    auto* held = new std::shared_ptr<const Bitmap>(source);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kRowsSourceKey, held,
                                    [](void* p) { delete static_cast<std::shared_ptr<const Bitmap>*>(p); }) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete held;
        return nullptr;
    }
    return adoptSurface(surface, source->opaque_);
}

// Finishes pending Cairo drawing so the bytes are current. After writing through the pointer, call
// markDirty().
uint8_t* Bitmap::mutableBytes()
{
    cairo_surface_flush(surface_);
    return data_;
}

void Bitmap::markDirty() { cairo_surface_mark_dirty(surface_); }

// The copy has memory of its own, so copying a cut from rowsOf() gives a bitmap that no longer
// holds on to the source.
std::shared_ptr<Bitmap> Bitmap::copy() const
{
    auto other = create(width_, height_, opaque_);
    if (!other) return nullptr;
    cairo_surface_flush(surface_);
    std::memcpy(other->mutableBytes(), data_, size_t(stride_) * size_t(height_));
    other->markDirty();
    return other;
}

// --- Image ----------------------------------------------------------------------------------------------------

Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1), orientation_(orientation)
{
}

std::shared_ptr<const Image> Image::withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                                               ImageOrientation orientation)
{
    if (!bitmap) return nullptr;
    return std::make_shared<Image>(std::move(bitmap), scale, orientation);
}

// Chooses the decoder by the leading bytes. Data of another kind, and data its decoder rejects,
// give null.
std::shared_ptr<const Image> Image::decode(const uint8_t* bytes, size_t size, double scale)
{
    if (!bytes || size == 0) return nullptr;
    std::shared_ptr<Bitmap> bitmap;
    if (isPng(bytes, size))
        bitmap = decodePng(bytes, size);
    else if (isJpeg(bytes, size))
        bitmap = decodeJpeg(bytes, size);
    if (!bitmap) return nullptr;
    return withBitmap(std::move(bitmap), scale);
}

// Decodes a JPEG at a reduced size that still covers minimumPixels, saving time and memory for
// small displays. Other data goes through the ordinary decode at full size.
std::shared_ptr<const Image> decodeImageAtLeast(const uint8_t* bytes, size_t size, double scale, Size minimumPixels)
{
    if (!bytes || size == 0) return nullptr;
    if (!isJpeg(bytes, size)) return Image::decode(bytes, size, scale);
    // Sides beyond the caps ask for the whole picture, which the caps then judge.
    auto side = [](double v) { return int(std::clamp(std::ceil(v), 0.0, double(kMaxImageSide) + 1)); };
    uint32_t fullWidth = 0;
    auto bitmap = decodeJpeg(bytes, size, side(minimumPixels.width), side(minimumPixels.height), &fullWidth);
    if (!bitmap || fullWidth == 0) return nullptr;
    // The reduced picture keeps the whole picture's size in points.
    const double reduced = scale * double(bitmap->width()) / double(fullWidth);
    return Image::withBitmap(std::move(bitmap), reduced);
}

// One shared image without a bitmap, created on first use. Its pixel sizes are zero, drawing it
// does nothing, and encoding or cropping it yields nothing.
std::shared_ptr<const Image> Image::empty()
{
    static const auto image = std::make_shared<Image>(nullptr, 1.0);
    return image;
}

std::optional<fnd::Data> Image::pngData() const
{
    if (!bitmap_) return std::nullopt;
    const int w = bitmap_->width(), h = bitmap_->height();
    // Premultiplied to straight alpha, rows packed.
    std::vector<uint8_t> straight(size_t(w) * size_t(h) * 4);
    cairo_surface_flush(bitmap_->cairoSurface());
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bitmap_->bytes() + size_t(y) * size_t(bitmap_->bytesPerRow());
        uint8_t* d = straight.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            unsigned a = s[3];
            // Full alpha needs no change, and zero alpha would divide by zero below.
            if (a == 255 || a == 0) {
                std::memcpy(d, s, 4);
                continue;
            }
            // Undoes the premultiplying with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
            // 199. The limit matters when a colour exceeds its alpha, as 130 at 128 would give 259
            // and wrap in a byte.
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
            d[3] = uint8_t(a);
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = bitmap_->isOpaque() ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
    if (bitmap_->isOpaque()) {
        // Drop the alpha bytes in place.
        size_t n = size_t(w) * size_t(h);
        // Going forward works because the target never passes the source. The first pixels overlap
        // themselves (pixel 1 moves from bytes 4-6 to 3-5), so memmove is needed.
        for (size_t i = 0; i < n; ++i) std::memmove(straight.data() + i * 3, straight.data() + i * 4, 3);
    }
    png_alloc_size_t size = 0;
    // With no buffer this call just reports the size needed; the second one writes. A row stride
    // of zero means the rows are packed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    fnd::Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    // The second call sets size to the bytes actually written.
    out.resize(size);
    return out;
}

std::optional<fnd::Data> Image::jpegData(double quality) const
{
    if (!bitmap_) return std::nullopt;
    // Maps 0..1 to the library's scale, so 0.8 becomes 80. Zero is raised to 1 at the call, the
    // library's lowest quality.
    int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    cairo_surface_flush(bitmap_->cairoSurface());
    JpegEncode st;
    std::memset(&st.cinfo, 0, sizeof st.cinfo);
    bool ok = jpegEncodeInto(bitmap_.get(), std::max(q, 1), &st);
    if (st.created) jpeg_destroy_compress(&st.cinfo);
    std::optional<fnd::Data> out;
    if (ok && st.out) out = fnd::Data(st.out, st.out + st.outSize);
    free(st.out);
    return out;
}

cairo_surface_t* Image::cairoSurface() const { return bitmap_ ? bitmap_->cairoSurface() : nullptr; }

int Image::pixelWidth() const { return bitmap_ ? bitmap_->width() : 0; }
int Image::pixelHeight() const { return bitmap_ ? bitmap_->height() : 0; }

// True for the quarter turns, mirrored or not, where the picture's width runs along the bitmap's
// height.
static bool swapsSides(ImageOrientation o)
{
    return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
           o == ImageOrientation::RightMirrored;
}

// In points, as seen after orienting: 600 x 400 pixels at scale 2 are 300 x 200, or 200 x 300 when
// turned to Left.
Size Image::size() const
{
    double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
    return swapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

// Replaces both scale and orientation, while the rendering mode, insets and bitmap carry over from
// this image.
std::shared_ptr<const Image> Image::withScale(double scale, ImageOrientation orientation) const
{
    auto image = std::make_shared<Image>(*this);
    image->scale_ = scale > 0 ? scale : 1;
    image->orientation_ = orientation;
    return image;
}

std::shared_ptr<const Image> Image::withRenderingMode(ImageRenderingMode mode) const
{
    auto image = std::make_shared<Image>(*this);
    image->renderingMode_ = mode;
    return image;
}

std::shared_ptr<const Image> Image::resizable(EdgeInsets capInsets, ImageResizingMode mode) const
{
    auto image = std::make_shared<Image>(*this);
    image->capInsets_ = capInsets;
    image->resizingMode_ = mode;
    return image;
}

// Scales the rectangle to pixels along the bitmap's own axes and keeps the part inside the bitmap;
// null when nothing is left. The result keeps this image's scale, orientation and other
// attributes.
std::shared_ptr<const Image> Image::cropped(const Rect& rectInPoints) const
{
    if (!bitmap_) return nullptr;
    Rect pixels = Rect(rectInPoints.minX() * scale_, rectInPoints.minY() * scale_, rectInPoints.width() * scale_,
                       rectInPoints.height() * scale_)
                      .integral()
                      .intersection(Rect(0, 0, bitmap_->width(), bitmap_->height()));
    if (pixels.isNull() || pixels.isEmpty()) return nullptr;
    const int x0 = int(pixels.minX()), y0 = int(pixels.minY()), w = int(pixels.width()), h = int(pixels.height());
    cairo_surface_flush(bitmap_->cairoSurface());
    // Whole rows (a picture cut to the height it is shown at) are the source's own pixels: the cut
    // shows them where they are and keeps the source alive, instead of a copy of megabytes.
    if (x0 == 0 && w == bitmap_->width()) {
        // If the shared cut cannot be made, the copying path below still serves.
        if (auto rows = Bitmap::rowsOf(bitmap_, y0, h)) {
            auto image = std::make_shared<Image>(*this);
            image->bitmap_ = std::move(rows);
            return image;
        }
    }
    auto out = Bitmap::create(w, h, bitmap_->isOpaque());
    if (!out) return nullptr;
    uint8_t* dst = out->mutableBytes();
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * size_t(out->bytesPerRow()),
                    bitmap_->bytes() + size_t(y0 + y) * size_t(bitmap_->bytesPerRow()) + size_t(x0) * 4,
                    size_t(w) * 4);
    out->markDirty();
    auto image = std::make_shared<Image>(*this);
    image->bitmap_ = std::move(out);
    return image;
}

void Image::drawInRect(cairo_t* cr, const Rect& rect, Interpolation interpolation, double alpha) const
{
    // An empty rectangle has to leave here, as its sides are divisors further down.
    if (!cr || !bitmap_ || rect.isEmpty()) return;
    const double pw = bitmap_->width(), ph = bitmap_->height();
    const bool swap = swapsSides(orientation_);
    // The picture's pixel extent as seen, after a quarter turn has exchanged the sides.
    const double ow = swap ? ph : pw, oh = swap ? pw : ph;
    // Oriented pixel (ox, oy) to bitmap pixel: b = O * (ox, oy, 1).
    double o11 = 1, o12 = 0, o13 = 0, o21 = 0, o22 = 1, o23 = 0;
    switch (orientation_) {
    case ImageOrientation::Up: break;
    case ImageOrientation::UpMirrored: o11 = -1; o13 = pw; break;
    case ImageOrientation::Down: o11 = -1; o13 = pw; o22 = -1; o23 = ph; break;
    case ImageOrientation::DownMirrored: o22 = -1; o23 = ph; break;
    case ImageOrientation::Left: o11 = 0; o12 = -1; o13 = pw; o21 = 1; o22 = 0; break;
    // Here bx = oy and by = ph - ox, so the seen top left corner (0, 0) comes from the bitmap's
    // bottom left (0, ph): a quarter turn clockwise.
    case ImageOrientation::Right: o11 = 0; o12 = 1; o21 = -1; o22 = 0; o23 = ph; break;
    case ImageOrientation::LeftMirrored: o11 = 0; o12 = -1; o13 = pw; o21 = -1; o22 = 0; o23 = ph; break;
    case ImageOrientation::RightMirrored: o11 = 0; o12 = 1; o21 = 1; o22 = 0; break;
    }
    Rect r = rect.standardized();
    const double sx = ow / r.width(), sy = oh / r.height();
    cairo_matrix_t m;
    // A pattern matrix goes from drawing coordinates to bitmap pixels, the reverse of placing the
    // picture. A 200 x 100 bitmap, Up, in a rectangle at (10, 20) sized 100 x 50 has factors of 2
    // and offsets -20 and -40, so (10, 20) reads pixel (0, 0) and (110, 70) reads (200, 100).
    cairo_matrix_init(&m, o11 * sx, o21 * sx, o12 * sy, o22 * sy, o13 - o11 * sx * r.minX() - o12 * sy * r.minY(),
                      o23 - o21 * sx * r.minX() - o22 * sy * r.minY());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bitmap_->cairoSurface());
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, interpolation == Interpolation::None ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outward, so smoothing at the border does not mix in transparency and
    // leave faint edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    // Needed because the padded pattern has no end: a paint without the clip would smear the edges
    // over the whole target.
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    if (alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    // Takes back the clip and the source, leaving the caller's state as it was.
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace gfx
