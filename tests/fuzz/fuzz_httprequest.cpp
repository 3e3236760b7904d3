// The stand-in's HTTP request parser over any bytes received on a connection.
#include "FuzzCheck.h"
#include "RawHttpServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    RawHttpRequest request;
    if (ParseHttpRequest(bytes, request) != HttpParse::Complete)
        return 0;
    fuzzCheck(bytes.startsWith(request.raw), "the request is the front of the bytes");
    fuzzCheck(request.raw.endsWith(request.body), "the body ends the request");
    const QByteArray length = request.header("Content-Length");
    fuzzCheck(request.body.size() == (length.isEmpty() ? 0 : length.trimmed().toLongLong()),
              "the body is as long as announced");
    // What is left after one request never changes that request.
    RawHttpRequest again;
    fuzzCheck(ParseHttpRequest(request.raw, again) == HttpParse::Complete,
              "the request alone is complete");
    fuzzCheck(again.method == request.method && again.target == request.target &&
                  again.headers == request.headers && again.body == request.body,
              "the request alone reads the same");
    return 0;
}
