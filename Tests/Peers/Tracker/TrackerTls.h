#pragma once
// TLS material of the local tracker: a test certificate authority made once per process
// and server certificates of several kinds, written as PEM files into a folder that lives
// as long as the process. Clients trust the authority through its PEM file.

#include <string>

namespace peers {

enum class TrackerTlsIdentity {
    Trusted,      // signed by the test authority; names localhost, 127.0.0.1 to 127.0.0.3 and ::1
    SelfSigned,   // the same names, signed by itself
    OtherCa,      // the same names, signed by an authority nobody trusts
    Expired,      // signed by the test authority, expired yesterday
    NameMismatch, // signed by the test authority, names only "tracker.other.test"
};

struct TlsFiles
{
    std::string certificateFile;
    std::string privateKeyFile;
};

class TrackerTls
{
public:
    // The PEM file of the test authority.
    static const std::string& authorityFile();
    // The certificate and key files of a server identity.
    static const TlsFiles& identity(TrackerTlsIdentity kind);
};

} // namespace peers
