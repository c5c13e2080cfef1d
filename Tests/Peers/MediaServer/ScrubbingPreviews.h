#pragma once
// The scrubbing-preview namespace of the media server's "/tethra" session. The client asks for a picture
// of an item at a time (SET_POSITION), tells the server to stop (STOP) and acknowledges every picture
// (ACKNOWLEDGEMENT). By default, after each SET_POSITION the latest pending position of that session is
// rendered once (a later request replaces one not yet rendered; STOP drops it): the generated preview
// frame nearest the position (frame k shows second k), scaled down to fit maxWidth x scale by
// maxHeight x scale pixels (no height limit for -1), sent as a JPEG attachment "imageData" with the
// frame's time and the scale. Everything that arrives is logged with its time; members of the wrong type,
// unknown items and transcoding ids that name no open playback are noted as problems; previews not
// acknowledged are counted.
//
// Modes make the server misbehave: a latency, bursts of previews for one position 50 ms apart, a preview
// after STOP, a time far from the position, another type or namespace, no picture, a corrupt or an
// 8000 x 8000 picture, a chosen "scale" member, no "timestamp", or no preview at all; the renderer can be
// held, as a slow one on a busy machine. The test can also send previews of its own making.

#include "Tests/Peers/MediaServer/JsonMethods.h"
#include "Tests/Peers/MediaServer/Tethra.h"

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace peers {

class ScrubbingPreviewControl : public TethraService, public std::enable_shared_from_this<ScrubbingPreviewControl> {
public:
    // How previews come out (kept until changed).
    enum class Kind {
        Normal,
        UnknownType,     // "type": "SCRUBBING_PREVIEW_V2"
        OtherNamespace,  // the preview in "urn:tethra:test.other"
        NoImage,         // no attachment
        CorruptImage,    // the JPEG cut off after a third of its bytes (its header intact)
        NoTimestamp,     // no "timestamp" member
        OversizeImage,   // an 8000 x 8000 JPEG
        Drop,            // no preview at all
    };

    // One client message of the namespace, as it arrived.
    struct Arrival {
        double time = 0;  // seconds of real time since the control was made
        size_t session = 0;
        std::string id;
        std::string payload;
        Json::Value json;  // null when the payload is no JSON object
        std::string type;  // "type" when it is a string
    };
    // One preview the server sent.
    struct Preview {
        double time = 0;  // when it was sent, as for Arrival
        size_t session = 0;
        std::string id;
        std::string ns;
        Json::Value payload;
        std::string image;  // the "imageData" bytes ("" without)
        int width = 0, height = 0;  // of the picture
        double position = 0;        // the position it answers
    };

    // Serves the namespace on the session control; item ids are looked up in the library. Previews are the
    // frames of the video itself (the whole second nearest the position, cut once and kept), or, where the
    // library holds them, its frames made beforehand ("Previews/<file name without extension>/NNNN.jpg").
    static std::shared_ptr<ScrubbingPreviewControl> install(TethraControl& tethra, std::shared_ptr<Library> library);

    void setKind(Kind kind);
    // Real time between a SET_POSITION and its preview.
    void setLatencyMs(int ms);
    // k previews for one position, 50 ms apart (1: the default).
    void setBurst(int k);
    // A preview of the last position right after STOP.
    void setAfterStop(bool on);
    // The stated "timestamp" lies this many seconds after the position (0: off).
    void setFarFrom(double seconds);
    // The "scale" member as given (0, 2, 1000 ...) in place of the asked scale; nullopt: the asked one.
    void setScaleMember(std::optional<Json::Value> scale);
    // A renderer slowed as on a busy machine: while held, a render that begins waits (in its session's
    // turn, so nothing else of that session is read or sent) until released, at most kRenderHoldCap.
    void holdRendering(bool held);
    // Renders begun so far (one per request served).
    size_t rendersStarted() const;
    // Whether a transcoding id names an open playback; without it every id is accepted.
    void setPlaybackCheck(std::function<bool(const std::string& id)> check);

    // Called with one line for every message of the namespace that arrives ("arrived" and its payload as
    // compact JSON) and every preview sent ("sent", its id and payload), on the server's threads; for a
    // program that writes its log for an end-to-end test.
    void setLog(std::function<void(const std::string& line)> log);

    // Sends a message of the test's making on every session opened so far (in order, within about 20 ms);
    // returns its id.
    std::string push(const Json::Value& payload, const std::map<std::string, std::string>& attachments,
                     const std::string& ns = {});

    std::vector<Arrival> arrivals() const;
    // The arrivals of one "type", in order.
    std::vector<Arrival> arrivalsOfType(const std::string& type) const;
    std::vector<Preview> previews() const;
    std::vector<std::string> acknowledgedIds() const;
    // Previews sent whose id no ACKNOWLEDGEMENT named.
    size_t unacknowledged() const;
    std::vector<std::string> problems() const;
    // Waits (real time) until the condition over the log holds.
    bool waitFor(const std::function<bool()>& condition, double seconds = 10) const;

    // The JPEG of a file's preview frame nearest `position`, fitted into the box (maxHeight -1: no limit);
    // "" when there is none. The frame's time goes to `frameTime`.
    std::string renderFrame(const std::string& itemId, double position, double maxWidth, double maxHeight,
                            double scale, double* frameTime, int* width, int* height) const;

    void received(size_t session, const TethraFrame& frame) override;
    bool poll(size_t session, const Send& send) override;

private:
    struct Outgoing {
        double due = 0;
        size_t session = 0;
        std::string id, ns, payload;
        std::map<std::string, std::string> attachments;
        Preview record;
        bool preview = false;
        bool rendered = false;  // made for a request (STOP drops it while unsent)
    };
    struct Request {
        double due = 0;
        Json::Value json;
    };

    static constexpr double kRenderHoldCap = 30;

    double now() const;
    std::string cutFrame(const std::string& relativePath, double position, double maxWidth, double maxHeight,
                         double scale, double* frameTime, int* width, int* height) const;
    void render(size_t session, const Json::Value& request, double due);
    void note(const std::string& problem);

    std::shared_ptr<Library> library_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    Kind kind_ = Kind::Normal;
    int latencyMs_ = 0;
    int burst_ = 1;
    bool renderHeld_ = false;
    size_t rendersStarted_ = 0;
    std::condition_variable renderReleased_;
    bool afterStop_ = false;
    double farFrom_ = 0;
    std::optional<Json::Value> scaleMember_;
    std::function<bool(const std::string&)> playbackCheck_;
    std::function<void(const std::string&)> log_;
    std::map<size_t, Request> pending_;       // per session: the position not yet rendered
    std::map<size_t, Json::Value> lastRequest_;  // per session
    std::vector<Outgoing> outbox_;
    std::vector<size_t> sessions_;  // every session seen (its loop asks for what is due)
    std::vector<Arrival> arrivals_;
    std::vector<Preview> previews_;
    std::vector<std::string> acknowledged_;
    std::vector<std::string> problems_;
};

}  // namespace peers
