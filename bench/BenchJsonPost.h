// A JSON method call as a client without our network layer makes it: one POST to "/json-1.0" over a
// kept-alive bare Poco HTTPS session, the answer's text read whole. The references of the call
// benchmarks use it.
#pragma once

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>

#include <string>

namespace bench_support {

// The answer's text; `ok` says whether the server answered 200.
inline std::string postJsonCall(Poco::Net::HTTPSClientSession& session, const std::string& body, bool* ok = nullptr)
{
    Poco::Net::HTTPRequest post(Poco::Net::HTTPRequest::HTTP_POST, "/json-1.0", Poco::Net::HTTPMessage::HTTP_1_1);
    post.setKeepAlive(true);
    post.setContentType("application/json");
    post.setContentLength(std::streamsize(body.size()));
    session.sendRequest(post) << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    std::string text;
    Poco::StreamCopier::copyToString(in, text);
    if (ok) *ok = response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK;
    return text;
}

}  // namespace bench_support
