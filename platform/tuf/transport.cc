#include "platform/tuf/transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/kit/caauthorities.h"

namespace {

// The most of an HTTP error page read (and dropped) so that its connection
// can carry the next fetch; a longer one is cut off with its connection.
const long long kErrorPageMaximum = 64 * 1024;

struct Transfer {
  CURL* curl = nullptr;
  bool http = false;
  const TufSink* sink = nullptr;
  long long maxLength = 0;
  long long received = 0;
  long long dropped = 0;  // bytes of an HTTP error page
  bool tooLong = false;
  bool refused = false;
};

size_t OnData(char* data, size_t size, size_t count, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  size_t bytes = size * count;
  if (transfer.http) {
    // An error's page is never the file: it is read to its end, so that
    // the connection stays open for the next fetch, and dropped.
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      transfer.dropped += static_cast<long long>(bytes);
      return transfer.dropped > kErrorPageMaximum ? 0 : bytes;
    }
    // A file announced longer than its maximum is refused before its first byte.
    curl_off_t announced = -1;
    if (transfer.received == 0 &&
        curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > transfer.maxLength) {
      transfer.tooLong = true;
      return 0;
    }
  }
  if (transfer.received + static_cast<long long>(bytes) > transfer.maxLength) {
    transfer.tooLong = true;
    return 0;  // libcurl stops the transfer at once
  }
  transfer.received += static_cast<long long>(bytes);
  if (!(*transfer.sink)(data, bytes)) {
    transfer.refused = true;
    return 0;
  }
  return bytes;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

void StartCurl() {
  static std::once_flag started;
  std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// One easy handle kept from fetch to fetch: libcurl keeps its open
// connections, TLS sessions and loaded CA store with it, so a run's fetches
// from one server that keeps its connections open pay for one connection
// and one handshake (and, from one that closes them, a resumed TLS session
// each).  It is kept
// only for the trust settings it was used with, so that a connection made
// under one CA file or pin never carries a fetch under another.
struct TufConnection {
  std::mutex busy;
  std::unique_ptr<CURL, CurlFree> handle;
  std::string authorities;
  std::string pin;
};

std::shared_ptr<TufConnection> TufConnectionNew() { return std::make_shared<TufConnection>(); }

std::string TufPercentEncode(const std::string& text, bool keepSlash) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

int TufFetchToSink(const TufTransport& transport, const std::string& url, long long maxLength,
                   const TufSink& sink, long long& received, TufError& error) {
  StartCurl();
  received = 0;
  std::string authorities = TrustedAuthorities(transport.caFile);
  // The kept handle when it is free and was used with these trust
  // settings; otherwise a handle of this fetch's own.
  std::unique_lock<std::mutex> kept;
  std::unique_ptr<CURL, CurlFree> own;
  CURL* curl = nullptr;
  if (transport.connection)
    kept = std::unique_lock<std::mutex>(transport.connection->busy, std::try_to_lock);
  if (kept.owns_lock()) {
    TufConnection& connection = *transport.connection;
    if (connection.handle &&
        (connection.authorities != authorities || connection.pin != transport.pinnedPublicKey))
      connection.handle.reset();
    if (!connection.handle) {
      connection.handle.reset(curl_easy_init());
      connection.authorities = authorities;
      connection.pin = transport.pinnedPublicKey;
    } else {
      curl_easy_reset(connection.handle.get());
    }
    curl = connection.handle.get();
  } else {
    own.reset(curl_easy_init());
    curl = own.get();
  }
  if (!curl) return TufFail(error, TUF_E_DOWNLOAD, "the transfer library cannot start");
  // ftps:// is FTP with explicit TLS, as the kit's FTP service reads it.
  std::string address = url;
  bool ftps = StartsWith(url, "ftps://");
  if (ftps) address = "ftp://" + url.substr(7);
  bool tls = ftps || StartsWith(url, "https://");
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Over FTP no SIZE is asked: the length the signed metadata allows is the
  // bound (OnData stops the transfer the moment it is passed), and the
  // hashes decide whether what arrived is the file, so a server's own claim
  // of the size would only cost a round trip per file.
  if (StartsWith(address, "ftp://")) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "file,http,https,ftp");
  // Redirects stay on HTTP(S): never to a local file.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An HTTP error is read through (OnData drops its page) rather than
  // failed at its status line, which would close the connection: the
  // probe for the next root version ends in "not found" on every refresh.
  bool http = StartsWith(address, "http://") || StartsWith(address, "https://");
  if (!http) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxLength));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transport.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, transport.stallSeconds);
  if (transport.lowSpeedLimit > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, transport.lowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, transport.stallSeconds);
  }
  if (ftps) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (StartsWith(address, "ftp://") && !transport.ftpUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, transport.ftpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, transport.ftpPassword.c_str());
  }
  if (tls) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!authorities.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, authorities.c_str());
    if (!transport.pinnedPublicKey.empty())
      curl_easy_setopt(curl, CURLOPT_PINNEDPUBLICKEY, transport.pinnedPublicKey.c_str());
  }
  Transfer transfer;
  transfer.curl = curl;
  transfer.http = http;
  transfer.sink = &sink;
  transfer.maxLength = maxLength;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  CURLcode result = curl_easy_perform(curl);
  received = transfer.received;
  long status = 0;
  if (http) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    if (status == 403 || status == 404 || status == 410)
      return TufFail(error, TUF_E_NOT_FOUND, "the server has no file " + url);
    return TufFail(
        error, TUF_E_DOWNLOAD,
        "the download of " + url + " failed: the server answered " + std::to_string(status));
  }
  if (result == CURLE_OK) return TUF_OK;
  if (transfer.tooLong || result == CURLE_FILESIZE_EXCEEDED) {
    TufFail(error, TUF_E_TOO_LONG,
            "the download of " + url + " is longer than its length of " +
                std::to_string(maxLength) + " bytes");
    return TUF_E_TOO_LONG;
  }
  if (result == CURLE_REMOTE_FILE_NOT_FOUND || result == CURLE_FILE_COULDNT_READ_FILE)
    return TufFail(error, TUF_E_NOT_FOUND, "the server has no file " + url);
  if (transfer.refused)
    return TufFail(error, TUF_E_DOWNLOAD, "the download of " + url + " could not be kept");
  return TufFail(error, TUF_E_DOWNLOAD,
                 "the download of " + url + " failed: " + curl_easy_strerror(result));
}

int TufFetch(const TufTransport& transport, const std::string& url, long long maxLength,
             std::string& body, TufError& error) {
  body.clear();
  long long received = 0;
  TufSink sink = [&body](const char* data, size_t size) {
    body.append(data, size);
    return true;
  };
  return TufFetchToSink(transport, url, maxLength, sink, received, error);
}
