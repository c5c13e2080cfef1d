/*
 * Plays the preview side of a scrubbing session: it takes position requests, renders a JPEG for
 * each and sends it back, correctly or with a chosen defect. received() logs and checks a message
 * and files the request per session; poll() renders it once its latency has passed, then sends
 * what is due from the outbox. render() sits between them and turns a request into outbox entries.
 * mutex_ guards all of this state but is released for rendering, sending and logging, so a test
 * can change settings or read records meanwhile.
 */
#include "Tests/Peers/MediaServer/ScrubbingPreviews.h"

#include "Tests/Peers/MediaServer/ReadFile.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Peers/MediaServer/Snapshots.h"

#include <Poco/UUIDGenerator.h>
#include <json/json.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

namespace peers {

namespace {

constexpr const char* kNamespace = Orvane::Foundation::ProtocolConstants::tethraScrubbingPreviewNamespace;
constexpr const char* kOtherNamespace = "urn:tethra:test.other";
// Seconds between the previews of one burst: three of them are due at t, t + 0.05 and t + 0.1.
constexpr double kBurstSpacing = 0.05;

std::string newId()
{
    std::string id = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    // Poco writes the hex digits in lower case. The lambda takes an unsigned char because toupper
    // is undefined for negative values.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return id;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // Empty indentation puts the whole document on one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// An 8000 x 8000 grey JPEG, written row by row (no picture of that size is ever held), made once.
const std::string& oversizeJpeg()
{
    static const std::string bytes = [] {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // Given a null buffer, libjpeg allocates one with malloc and grows it as needed; it
        // belongs to this function and is freed below.
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = 8000;
        cinfo.image_height = 8000;
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        // Derives its settings from in_color_space, so the colour space has to be set first.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 30, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // One mid-grey row, handed over 8000 times.
        std::vector<unsigned char> row(8000, 128);
        JSAMPROW rows[1] = {row.data()};
        while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
        jpeg_finish_compress(&cinfo);
        // `out` and `size` are final only after jpeg_finish_compress, so the copy must not move
        // above it.
        std::string jpeg(reinterpret_cast<char*>(out), size);
        jpeg_destroy_compress(&cinfo);
        free(out);
        return jpeg;
    }();
    return bytes;
}

// The picture's header and the start of its scan, cut off after a third of its bytes.
std::string corrupt(const std::string& jpeg) { return jpeg.substr(0, jpeg.size() / 3); }

}  // namespace

// The service registration and the caller share the control. `library` may be null; no frame can
// be rendered then.
std::shared_ptr<ScrubbingPreviewControl> ScrubbingPreviewControl::install(TethraControl& tethra,
                                                                           std::shared_ptr<Library> library)
{
    auto control = std::make_shared<ScrubbingPreviewControl>();
    control->library_ = std::move(library);
    tethra.addService(kNamespace, control);
    return control;
}

double ScrubbingPreviewControl::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ScrubbingPreviewControl::setKind(Kind kind) { setLocked(mutex_, kind_, kind); }

// Counts for requests that arrive from now on, since a request's due time is fixed on arrival.
// Negative values become 0.
void ScrubbingPreviewControl::setLatencyMs(int ms) { setLocked(mutex_, latencyMs_, std::max(0, ms)); }

// Read when a preview is rendered, so it also applies to a request already waiting. Values below 1
// become 1.
void ScrubbingPreviewControl::setBurst(int k) { setLocked(mutex_, burst_, std::max(1, k)); }

void ScrubbingPreviewControl::setAfterStop(bool on) { setLocked(mutex_, afterStop_, on); }

// Added to the requested position to give a wrong timestamp; 0 turns this off.
void ScrubbingPreviewControl::setFarFrom(double seconds) { setLocked(mutex_, farFrom_, seconds); }

// The value goes out as it is, whatever its JSON type; without one the request's scale is echoed.
void ScrubbingPreviewControl::setScaleMember(std::optional<Json::Value> scale)
{
    setLocked(mutex_, scaleMember_, std::move(scale));
}

// While held, render() stops before it reads its settings, but for no longer than kRenderHoldCap
// seconds.
void ScrubbingPreviewControl::holdRendering(bool held)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        renderHeld_ = held;
    }
    renderReleased_.notify_all();
}

// Counts renders on entry, before the hold, so a test can tell that one has reached it.
size_t ScrubbingPreviewControl::rendersStarted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rendersStarted_;
}

// Called with mutex_ held, so the check must not call back into this control.
void ScrubbingPreviewControl::setPlaybackCheck(std::function<bool(const std::string&)> check)
{
    std::lock_guard<std::mutex> lock(mutex_);
    playbackCheck_ = std::move(check);
}

// Called without mutex_, unlike the playback check.
void ScrubbingPreviewControl::setLog(std::function<void(const std::string&)> log)
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = std::move(log);
}

// Queues a hand-made message for every session seen so far, each copy under the same id. The kinds
// do not alter it. With no session yet, nothing is queued although an id is returned.
std::string ScrubbingPreviewControl::push(const Json::Value& payload,
                                          const std::map<std::string, std::string>& attachments, const std::string& ns)
{
    const std::string id = newId();
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t session : sessions_) {
        Outgoing out;
        out.due = now();
        out.session = session;
        out.id = id;
        out.ns = ns.empty() ? kNamespace : ns;
        out.payload = compact(payload);
        out.attachments = attachments;
        out.preview = true;
        out.record.session = session;
        out.record.id = id;
        out.record.ns = out.ns;
        out.record.payload = payload;
        // Only the attachment named "imageData" shows up as the picture in the record.
        auto image = attachments.find("imageData");
        if (image != attachments.end()) out.record.image = image->second;
        outbox_.push_back(std::move(out));
    }
    return id;
}

std::vector<ScrubbingPreviewControl::Arrival> ScrubbingPreviewControl::arrivals() const
{
    return lockedCopy(mutex_, arrivals_);
}

std::vector<ScrubbingPreviewControl::Arrival> ScrubbingPreviewControl::arrivalsOfType(const std::string& type) const
{
    std::vector<Arrival> list;
    for (auto& a : arrivals())
        if (a.type == type) list.push_back(a);
    return list;
}

std::vector<ScrubbingPreviewControl::Preview> ScrubbingPreviewControl::previews() const
{
    return lockedCopy(mutex_, previews_);
}

std::vector<std::string> ScrubbingPreviewControl::acknowledgedIds() const { return lockedCopy(mutex_, acknowledged_); }

// Looks at previews already sent, not at queued ones. Acknowledgements are matched by id alone, so
// one of them covers all copies of a pushed message.
size_t ScrubbingPreviewControl::unacknowledged() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (auto& p : previews_)
        if (std::find(acknowledged_.begin(), acknowledged_.end(), p.id) == acknowledged_.end()) ++count;
    return count;
}

std::vector<std::string> ScrubbingPreviewControl::problems() const { return lockedCopy(mutex_, problems_); }

// The condition runs without mutex_, so it may use the accessors. It is tested before the clock,
// hence at least once even with 0 seconds.
bool ScrubbingPreviewControl::waitFor(const std::function<bool()>& condition, double seconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The caller must hold mutex_.
void ScrubbingPreviewControl::note(const std::string& problem) { problems_.push_back(problem); }

std::string ScrubbingPreviewControl::renderFrame(const std::string& itemId, double position, double maxWidth,
                                                 double maxHeight, double scale, double* frameTime, int* width,
                                                 int* height) const
{
    auto relative = library_ ? library_->filePathOfItem(itemId) : std::nullopt;
    if (!relative) return {};
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept.
    // "shows/a.b.mp4" gives the stem "a.b".
    std::string stem = relative->substr(relative->rfind('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    const std::string folder = library_->rootDir() + "/Previews/" + stem + "/";
    auto fileOf = [&](int k) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.jpg", k + 1);
        return folder + name;
    };
    int frames = 0;
    while (frames < 100000 && std::ifstream(fileOf(frames)).good()) ++frames;
    const double wanted = std::isfinite(position) ? position : 0;
    if (frames == 0) return cutFrame(*relative, wanted, maxWidth, maxHeight, scale, frameTime, width, height);
    // The inner clamp keeps lround within range for huge positions. With 5 frames, 2.6 gives k = 3
    // (0004.jpg) and 99 gives k = 4 (0005.jpg).
    const int k = int(std::clamp<double>(std::lround(std::clamp(wanted, -1e9, 1e9)), 0, frames - 1));
    auto bytes = readFile(fileOf(k));
    if (!bytes) return {};
    if (frameTime) *frameTime = k;
    auto image = gfx::Image::decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    if (!image) return {};
    const double w = image->pixelWidth(), h = image->pixelHeight();
    const double s = scale > 0 ? scale : 1;
    // The box is in pixels: the requested size times the scale. A width of 0 or less means the
    // picture's own width, a height of 0 or less no limit.
    const double boxW = maxWidth > 0 ? maxWidth * s : w;
    const double boxH = maxHeight > 0 ? maxHeight * s : std::numeric_limits<double>::infinity();
    // The 1.0 prevents enlarging. A 1600 x 900 frame with maxWidth 400, scale 2 and no height
    // limit gets f = 0.5, so 800 x 450.
    const double f = std::min({1.0, boxW / w, boxH / h});
    // A frame that already fits goes out as stored, without being encoded again.
    if (f >= 1) {
        if (width) *width = int(w);
        if (height) *height = int(h);
        return *bytes;
    }
    // Rounded down to stay inside the box, but at least one pixel.
    const int nw = std::max(1, int(std::floor(w * f))), nh = std::max(1, int(std::floor(h * f)));
    gfx::BitmapContext context({double(nw), double(nh)}, true, 1);
    if (!context.isValid()) return {};
    image->drawInRect(context.cairo(), {0, 0, double(nw), double(nh)});
    auto scaled = context.makeImage();
    auto jpeg = scaled ? scaled->jpegData(0.85) : std::nullopt;
    if (!jpeg) return {};
    if (width) *width = nw;
    if (height) *height = nh;
    return std::string(jpeg->begin(), jpeg->end());
}

std::string ScrubbingPreviewControl::cutFrame(const std::string& relativePath, double position, double maxWidth,
                                             double maxHeight, double scale, double* frameTime, int* width,
                                             int* height) const
{
    // Without frames made beforehand, the video's own frame of that second (whole seconds, so that
    // nearby positions share a picture and it is cut once), fitted into the box.
    const std::string path = library_->rootDir() + "/" + relativePath;
    auto probed = library_->probe().describe(path);
    if (!probed->hasVideo || probed->width <= 0 || probed->height <= 0) return {};
    // The last whole second before the end: 11 for a 12.0 s video, 12 for 12.3 s.
    const double last = std::max(0.0, std::ceil(probed->duration) - 1);
    const double second = std::clamp<double>(std::round(std::clamp(position, -1e9, 1e9)), 0, last);
    const double w = probed->width, h = probed->height;
    const double s = scale > 0 ? scale : 1;
    const double boxW = maxWidth > 0 ? maxWidth * s : w;
    const double boxH = maxHeight > 0 ? maxHeight * s : std::numeric_limits<double>::infinity();
    const double f = std::min({1.0, boxW / w, boxH / h});
    // Clearing the lowest bit makes the width even. 1920 x 1080 with a height limit of 300 gives
    // 533, then 532.
    const int64_t fitted = std::max<int64_t>(2, int64_t(std::floor(w * f)) & ~int64_t(1));
    std::string bytes = SnapshotMethod::frameOf(path, second, fitted, "mjpeg");
    if (bytes.empty()) return {};
    auto image = gfx::Image::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!image) return {};
    if (frameTime) *frameTime = second;
    // Only a width was asked for, so the real size is read from the decoded picture.
    if (width) *width = int(image->pixelWidth());
    if (height) *height = int(image->pixelHeight());
    return bytes;
}

// Renders one request and queues the result; poll() does the sending. The caller must not hold
// mutex_, which is taken twice here, with the slow rendering in between.
void ScrubbingPreviewControl::render(size_t session, const Json::Value& request, double due)
{
    Kind kind;
    int burst;
    double farFrom;
    std::optional<Json::Value> scaleMember;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++rendersStarted_;
        // The wait gives up mutex_, so messages still arrive and settings can change while a
        // render is held.
        renderReleased_.wait_for(lock, std::chrono::duration<double>(kRenderHoldCap), [&] { return !renderHeld_; });
        // Copied after the hold, so changes made during it apply to this render, and one preview
        // never mixes old and new settings.
        kind = kind_, burst = burst_, farFrom = farFrom_, scaleMember = scaleMember_;
    }
    // Still counted in rendersStarted(), but nothing is queued and no problem is noted.
    if (kind == Kind::Drop) return;
    // Members of the wrong type fall back to defaults here; received() has already noted them. A
    // missing maxHeight becomes -1, which means no limit.
    const std::string itemId = request["itemId"].isString() ? request["itemId"].asString() : "";
    const double position = request["position"].isNumeric() ? request["position"].asDouble() : 0;
    const double maxWidth = request["maxWidth"].isNumeric() ? request["maxWidth"].asDouble() : 0;
    const double maxHeight = request["maxHeight"].isNumeric() ? request["maxHeight"].asDouble() : -1;
    const double scale = request["scale"].isNumeric() ? request["scale"].asDouble() : 1;
    double frameTime = 0;
    int width = 0, height = 0;
    std::string image = renderFrame(itemId, position, maxWidth, maxHeight, scale, &frameTime, &width, &height);
    std::lock_guard<std::mutex> lock(mutex_);
    if (image.empty()) return note("no preview frame for item " + itemId);

    Json::Value payload(Json::objectValue);
    payload["type"] = kind == Kind::UnknownType ? "SCRUBBING_PREVIEW_V2" : "SCRUBBING_PREVIEW";
    // Normally the whole second of the frame used, not the requested position. With position 10
    // and farFrom_ 30 it says 40.
    if (kind != Kind::NoTimestamp) payload["timestamp"] = farFrom != 0 ? position + farFrom : frameTime;
    payload["scale"] = scaleMember ? *scaleMember : Json::Value(scale);
    // The recorded width and height stay those of the whole picture.
    if (kind == Kind::CorruptImage) image = corrupt(image);
    if (kind == Kind::OversizeImage) {
        image = oversizeJpeg();
        width = height = 8000;
    }
    // Each preview of a burst has its own id, so each can be acknowledged on its own; payload and
    // picture are the same.
    for (int i = 0; i < burst; ++i) {
        Outgoing out;
        out.due = due + i * kBurstSpacing;
        out.session = session;
        out.id = newId();
        out.ns = kind == Kind::OtherNamespace ? kOtherNamespace : kNamespace;
        out.payload = compact(payload);
        if (kind != Kind::NoImage) out.attachments["imageData"] = image;
        out.preview = true;
        // Lets STOP tell these previews from pushed messages.
        out.rendered = true;
        // The time stays 0 until poll() has sent the message.
        out.record = Preview{0, session, out.id, out.ns, payload, kind == Kind::NoImage ? "" : image, width, height, position};
        outbox_.push_back(std::move(out));
    }
}

void ScrubbingPreviewControl::received(size_t session, const TethraFrame& frame)
{
    Arrival arrival;
    arrival.session = session;
    arrival.id = frame.id;
    arrival.payload = frame.payload;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(frame.payload);
    Json::Value json;
    // Text that is not a JSON object is still kept as an arrival, with an empty type, and ends up
    // noted as an unknown message type.
    if (Json::parseFromStream(builder, in, &json, &errors) && json.isObject()) {
        arrival.json = json;
        if (json["type"].isString()) arrival.type = json["type"].asString();
    }

    std::optional<Json::Value> stopped;
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log = log_;
        arrival.time = now();
        arrivals_.push_back(arrival);
        // poll() adds sessions too, so push() also reaches one that has sent nothing yet.
        if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
        if (arrival.type == "SET_POSITION") {
            const Json::Value& r = arrival.json;
            // A failed check is only noted; the request is served all the same.
            auto expect = [&](const char* key, bool ok) {
                if (!ok) note(std::string("SET_POSITION member of the wrong type: ") + key);
            };
            expect("itemId", r["itemId"].isString());
            // Null is allowed but absence is not. Both read as null through [], hence the isMember
            // test.
            expect("transcodingId", r.isMember("transcodingId") && (r["transcodingId"].isString() || r["transcodingId"].isNull()));
            expect("scale", r["scale"].isNumeric() && r["scale"].asDouble() > 0 && r["scale"].asDouble() <= 2);
            expect("maxWidth", r["maxWidth"].isNumeric());
            expect("maxHeight", r["maxHeight"].isNumeric());
            expect("position", r["position"].isNumeric());
            expect("pauseTranscoding", r["pauseTranscoding"].isBool() && r["pauseTranscoding"].asBool());
            expect("forceTolerance", r["forceTolerance"].isNumeric());
            if (r["transcodingId"].isString() && playbackCheck_ && !playbackCheck_(r["transcodingId"].asString()))
                note("transcodingId names no open playback: " + r["transcodingId"].asString());
            if (r["itemId"].isString() && library_ && !library_->filePathOfItem(r["itemId"].asString()))
                note("unknown item " + r["itemId"].asString());
            // One waiting request per session: a newer one replaces it and starts the latency
            // again. With 200 ms, requests at 0 and 100 ms lead to a single render at 300 ms.
            pending_[session] = Request{arrival.time + latencyMs_ / 1000.0, r};
            lastRequest_[session] = r;
        } else if (arrival.type == "STOP") {
            pending_.erase(session);
            // Takes back rendered previews not yet sent, such as the rest of a burst. Pushed
            // messages stay queued.
            std::erase_if(outbox_, [&](const Outgoing& o) { return o.session == session && o.rendered; });
            // Copied out because render() locks mutex_ itself and so has to wait until this block
            // ends.
            if (afterStop_ && lastRequest_.count(session)) stopped = lastRequest_[session];
        } else if (arrival.type == "ACKNOWLEDGEMENT") {
            if (arrival.json["messageId"].isString())
                acknowledged_.push_back(arrival.json["messageId"].asString());
            else
                note("ACKNOWLEDGEMENT without a messageId");
        } else {
            note("unknown message type '" + arrival.type + "'");
        }
    }
    if (log) log("arrived " + (arrival.json.isObject() ? compact(arrival.json) : compact(Json::Value(frame.payload))));
    // Queued after the outbox was cleared, so this preview survives the STOP and goes out with a
    // later poll().
    if (stopped) render(session, *stopped, now());
}

// One round for one session: render its request if due, then send what is due. False means that a
// send failed.
bool ScrubbingPreviewControl::poll(size_t session, const Send& send)
{
    std::optional<Request> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
        auto it = pending_.find(session);
        if (it != pending_.end() && it->second.due <= now()) {
            // Taken out under the lock, so a request is rendered once; the render itself must run
            // unlocked.
            due = it->second;
            pending_.erase(it);
        }
    }
    if (due) render(session, due->json, now());

    std::vector<Outgoing> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One moment for the whole pass. Entries leave in the order they were queued, not sorted
        // by due time.
        const double t = now();
        for (auto it = outbox_.begin(); it != outbox_.end();) {
            if (it->session == session && it->due <= t) {
                ready.push_back(std::move(*it));
                it = outbox_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& out : ready) {
        // After a failed send the remaining messages are neither recorded nor put back, as they
        // have already left the outbox.
        if (!send(out.id, out.ns, out.payload, out.attachments)) return false;
        std::function<void(const std::string&)> log;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded only once the send succeeded, so previews() lists what really went out,
            // with its time of sending.
            out.record.time = now();
            previews_.push_back(out.record);
            log = log_;
        }
        if (log) log("sent " + out.id + " " + out.payload);
    }
    return true;
}

}  // namespace peers
