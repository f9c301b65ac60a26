#include "service/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "liveness/bounded_wait.h"
#include "platform/tls_trust.h"
#include "service/errors.h"
#include "service/service_constants.h"
#include "service/xml_names.h"

namespace orvanta::service {
namespace {

constexpr size_t kPieceSize = 32768;  // larger bodies go in pieces of this size
constexpr curl_off_t kMaxReserve = 256 << 20;
// curl ends a call at the total limit; this covers its noticing and tearing
// the connection down on a loaded machine.
constexpr std::chrono::seconds kGiveUpGrace{10};

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
    const TransportOptions* options = nullptr;
    const std::string* request = nullptr;
    size_t sent = 0;
    std::string response;
    std::string statusText;
    long status = 0;
    char callbackFailure[CURL_ERROR_SIZE] = {};  // why a callback stopped the transfer
};

// Notes a callback's failure without allocating: memory may be what ran out.
void noteFailure(Exchange* ex, const char* why) noexcept
{
    std::snprintf(ex->callbackFailure, sizeof ex->callbackFailure, "%s", why && *why ? why : "Unknown error");
}

// No exception may unwind through libcurl's C frames: a callback that fails
// notes why and returns a count other than the one handed in, which makes
// curl end the transfer with a write error.
template <class F>
size_t guarded(Exchange* ex, size_t handed, F&& body) noexcept
{
    try {
        body();
        return handed;
    } catch (const std::bad_alloc&) {
        noteFailure(ex, "Out of memory");
    } catch (const std::exception& e) {
        noteFailure(ex, e.what());
    } catch (...) {
        noteFailure(ex, nullptr);
    }
    return handed == 0 ? 1 : 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    return guarded(ex, size * count, [&] {
        if (ex->options->onPiece)
            ex->options->onPiece(TransportOptions::Piece::Header);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // "HTTP/1.1 404 Not Found": a new status line (after a 1xx) starts over.
            ex->statusText.clear();
            ex->status = 0;
            const size_t sp = line.find(' ');
            if (sp != std::string_view::npos) {
                std::string_view rest = line.substr(sp + 1);
                const size_t sp2 = rest.find(' ');
                for (char c : rest.substr(0, sp2))
                    if (c >= '0' && c <= '9')
                        ex->status = ex->status * 10 + (c - '0');
                if (sp2 != std::string_view::npos)
                    ex->statusText.assign(rest.substr(sp2 + 1));
            }
        } else if (line.size() > 15 && xml::equalsNoCase(line.substr(0, 15), "content-length:")) {
            curl_off_t n = 0;
            for (char c : line.substr(15))
                if (c >= '0' && c <= '9' && n < kMaxReserve)
                    n = n * 10 + (c - '0');
            ex->response.reserve(size_t(std::min(n, kMaxReserve)));
        }
    });
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    return guarded(ex, size * count, [&] {
        if (ex->options->onPiece)
            ex->options->onPiece(TransportOptions::Piece::Body);
        ex->response.append(data, size * count);
    });
}

size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = std::min({size * count, kPieceSize, ex->request->size() - ex->sent});
    std::copy_n(ex->request->data() + ex->sent, n, buffer);
    ex->sent += n;
    return n;
}

std::string withoutTrailingBreaks(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// What a failed transfer says of its cause. The certificate's verdict is
// OpenSSL's (the Linux build's backend): its X509_V_ERR_* codes, stable
// across its versions. A name that does not match is curl's own check,
// which has no code of its own: only its message names the host name.
TransportFailure failureOf(CURLcode rc, bool connected, long verifyResult, const std::string& message)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TransportFailure::HostNotFound;
    case CURLE_COULDNT_CONNECT: return TransportFailure::NoConnection;
    case CURLE_OPERATION_TIMEDOUT: return connected ? TransportFailure::TimedOut : TransportFailure::NoConnection;
    case CURLE_PEER_FAILED_VERIFICATION: break;
    default: return TransportFailure::Other;
    }
    if (message.find("target host name") != std::string::npos)
        return TransportFailure::WrongHostName;
    // Schannel (the Windows build's backend) gives no code: its message names the cause.
    if (message.find("schannel:") != std::string::npos) {
        if (message.find("failed to match connection hostname") != std::string::npos)
            return TransportFailure::WrongHostName;
        if (message.find("CERT_TRUST_IS_NOT_TIME_VALID") != std::string::npos)
            return TransportFailure::CertificateExpired;
        if (message.find("CERT_TRUST_IS_UNTRUSTED_ROOT") != std::string::npos
            || message.find("CERT_TRUST_IS_PARTIAL_CHAIN") != std::string::npos)
            return TransportFailure::UnknownIssuer;
        return TransportFailure::CertificateRefused;
    }
    switch (verifyResult) {
    case 2:                                                // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    case 18:                                               // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    case 19:                                               // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
    case 20:                                               // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: return TransportFailure::UnknownIssuer;       // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
    case 9:                                                // X509_V_ERR_CERT_NOT_YET_VALID
    case 10: return TransportFailure::CertificateExpired;  // X509_V_ERR_CERT_HAS_EXPIRED
    case 62: return TransportFailure::WrongHostName;       // X509_V_ERR_HOSTNAME_MISMATCH
    default: return TransportFailure::CertificateRefused;
    }
}

}  // namespace

TransportOptions TransportOptions::defaults()
{
    TransportOptions o;
    o.extraCaPem = build::kExtraCaPem;
    return o;
}

HttpTransport::HttpTransport(TransportOptions options) : options_(std::move(options))
{
    globalInit();
}

HttpTransport::~HttpTransport()
{
    close();
}

void HttpTransport::setEndpoint(const std::string& url)
{
    const size_t sep = url.find("://");
    const std::string scheme = sep == std::string::npos ? std::string() : url.substr(0, sep);
    if (!xml::equalsNoCase(scheme, "http") && !xml::equalsNoCase(scheme, "https"))
        throw TransportError(formatMessage("Invalid url '%s' - only supports 'http' and 'https' schemes", {url}));
    close();
    endpoint_ = url;
}

void HttpTransport::close()
{
    if (curl_) {
        curl_easy_cleanup(static_cast<CURL*>(curl_));
        curl_ = nullptr;
    }
}

void HttpTransport::open()
{
    CURL* c = curl_easy_init();
    if (!c)
        throw TransportError("Out of memory - URL:" + endpoint_ + " - SOAPAction:" + soapAction_);
    curl_ = c;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));  // status text, keep-alive
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(options_.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(options_.stallLimit.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(options_.totalLimit.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvanta/" ORVANTA_VERSION);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    if (!options_.extraCaPem.empty()) {
        // The blob replaces the default bundle file, so keep the system
        // store through its hashed folder.
        curl_blob blob{options_.extraCaPem.data(), options_.extraCaPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        if (const auto folder = platform::systemCaFolder())
            curl_easy_setopt(c, CURLOPT_CAPATH, folder->c_str());
    }
}

std::string HttpTransport::execute(const std::string& body)
{
    if (!curl_)
        open();
    CURL* c = static_cast<CURL*>(curl_);

    Exchange ex;
    ex.options = &options_;
    ex.request = &body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    if (body.size() <= kPieceSize) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    } else {
        // Length announced first (no chunking), then the body in pieces.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &ex);
    }

    curl_slist* headers = nullptr;
    const std::string action = "SOAPAction: \"" + soapAction_ + "\"";
    headers = curl_slist_append(headers, action.c_str());
    headers = curl_slist_append(headers, "Content-Type: text/xml; charset=\"utf-8\"");
    headers = curl_slist_append(headers, "Accept:");  // curl's own default, not ours
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    CURLcode rc;
    {
        // However long the call takes, it ends by itself at the total limit:
        // the watchdog keeps counting the process alive until then.
        const liveness::BoundedWait wait(options_.totalLimit + kGiveUpGrace);
        rc = curl_easy_perform(c);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);

    if (ex.callbackFailure[0]) {
        close();
        throw TransportError(std::string(ex.callbackFailure) + " - URL:" + endpoint_ + " - SOAPAction:" + soapAction_,
                             int(ex.status));
    }
    const bool refusedStatus = ex.status >= 300 && ex.status != 500;
    if (rc != CURLE_OK && !refusedStatus) {
        std::string what = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
        long verifyResult = 0;
        curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        // Connected: the TCP connect done, and for https its TLS handshake too.
        curl_off_t connectTime = 0, handshakeTime = 0;
        curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
        curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &handshakeTime);
        const bool connected = endpoint_.starts_with("https:") ? handshakeTime > 0 : connectTime > 0;
        const TransportFailure failure = failureOf(rc, connected, verifyResult, what);
        close();
        throw TransportError(withoutTrailingBreaks(std::move(what)) + " - URL:" + endpoint_
                                 + " - SOAPAction:" + soapAction_,
                             int(ex.status), failure);
    }
    if (refusedStatus) {
        close();
        throw TransportError(formatMessage("%s (%d) - '%s'", {ex.statusText, std::to_string(ex.status), endpoint_}),
                             int(ex.status));
    }
    const char* contentType = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
    const std::string type = contentType ? contentType : "";
    if (xml::equalsNoCase(type, "text/plain") || xml::equalsNoCase(type, "text/html")) {
        close();
        throw TransportError(
            formatMessage("Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"", {type}),
            int(ex.status));
    }
    return std::move(ex.response);
}

}  // namespace orvanta::service
