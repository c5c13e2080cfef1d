#pragma once

// Constants of the protocols that the client and the local peers (media server,
// tracker, cast receiver) must agree on. One place, so the two sides cannot
// drift apart. None of these values is ever logged.

#include <cstddef>

namespace Orvane::Foundation::ProtocolConstants {

// The fixed salt of the first password-hashing stage (43 lower-case letters and
// digits, used as its ASCII bytes). The media server derives the same hash.
inline constexpr char applicationPasswordSalt[] = "n4wl1wvzlv3c7nuynloz44qm9xxz9xtruno205xd2dr";
inline constexpr std::size_t applicationPasswordSaltLength = sizeof(applicationPasswordSalt) - 1;
static_assert(applicationPasswordSaltLength == 43);

// The identity proof a client sends with every call: the SHA-1 (lower-case hex) of the
// pinned certificate hash placed between these two affixes of two characters each.
inline constexpr char identityProofPrefix[] = "k9";
inline constexpr char identityProofSuffix[] = "Wm";
static_assert(sizeof(identityProofPrefix) - 1 == 2 && sizeof(identityProofSuffix) - 1 == 2);

// The certificate hash of a server: the SHA-1 (lower-case hex) of its leaf certificate's
// DER bytes followed by this one byte.
inline constexpr unsigned char certificateHashSuffixByte = 0x5a;

// The DNS-SD service type under which media servers announce themselves; the service's
// instance name is the server's id.
inline constexpr char mediaServerServiceType[] = "_dastrel._tcp";

// The tracker keeps a server's state encrypted with AES-128-CBC under the first 16
// bytes of the server's remote id and this fixed initialisation vector.
inline constexpr unsigned char trackerStateInitialisationVector[16] = {
    0xc7, 0xd9, 0xfe, 0x30, 0x69, 0x77, 0x50, 0x06, 0x81, 0xc8, 0x4c, 0x3c, 0xc0, 0x5d, 0x91, 0xba,
};

// Default ports of the tracker servers: JSON methods over plain HTTP (and the presence
// WebSocket), and JSON methods over HTTPS.
inline constexpr unsigned short trackerHttpPort = 1112;
inline constexpr unsigned short trackerHttpsPort = 1113;

// The WebSocket message session: the namespaces of its own messages, the application
// namespace of the scrubbing previews, and how the client introduces itself.
inline constexpr char tethraHelloNamespace[] = "urn:tethra-internal:hello";
inline constexpr char tethraHeartbeatNamespace[] = "urn:tethra-internal:heartbeat";
inline constexpr char tethraByeNamespace[] = "urn:tethra-internal:bye";
inline constexpr char tethraScrubbingPreviewNamespace[] = "urn:tethra:com.orvane.v1.scrubbingPreview";
inline constexpr char tethraClientDisplayName[] = "Vesparo HD";
inline constexpr char tethraClientUserAgent[] = "VesparoHD";

// The cast receiver application the client launches on a receiver (8 hexadecimal digits), the
// DNS-SD type under which receivers announce themselves, and the text the receiver application
// shows while it waits for the first picture (the "placeholderText" of a load's custom data).
inline constexpr char castReceiverApplicationId[] = "5E0A17C3";
inline constexpr char castServiceType[] = "_googlecast._tcp";
inline constexpr char castLoadPlaceholderText[] = "Vesparo HD is ready to cast";

} // namespace Orvane::Foundation::ProtocolConstants
