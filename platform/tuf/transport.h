// The bounded transport of the TUF client: one file from a URL over
// libcurl (file://, http://, https://, ftp://, and ftps:// as FTP with
// explicit TLS), into memory or piece by piece to a sink.  A transfer is
// stopped the moment more than its maximum length has arrived, so that no
// server can send more than the metadata allows.  A transport (and its
// copies) keeps its connection open from one fetch to the next.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/tuf/error.h"

// The connection a transport keeps between fetches (defined by the transport).
struct TufConnection;
std::shared_ptr<TufConnection> TufConnectionNew();

struct TufTransport {
  std::string caFile;           // CA bundle for https/ftps; "" = CURL_CA_BUNDLE, SSL_CERT_FILE
                                // or libcurl's own
  std::string pinnedPublicKey;  // libcurl's pin ("sha256//BASE64" or a PEM file); "" = none
  long connectSeconds = 30;     // to connect
  long stallSeconds = 60;       // with fewer than lowSpeedLimit bytes a second, or no reply
  long lowSpeedLimit = 1;
  // The login of ftp:// and ftps:// URLs ("" = libcurl's own anonymous
  // login); sent to no other scheme.
  std::string ftpUser;
  std::string ftpPassword;
  // Reused by the next fetch to the same server with the same caFile and
  // pinnedPublicKey; a fetch while another runs gets a connection of its own.
  std::shared_ptr<TufConnection> connection = TufConnectionNew();
};

// Gets each piece of the body as it arrives; false stops the transfer.
using TufSink = std::function<bool(const char* data, size_t size)>;

// Fetches url to sink, at most maxLength bytes.  TUF_OK when the whole
// file arrived (received holds its length); TUF_E_TOO_LONG ("longer than
// its length") when it is longer, announced over HTTP or as it arrives
// (over FTP no size is asked: maxLength is the bound);
// TUF_E_NOT_FOUND when the server has no such file (HTTP 403, 404, 410, FTP
// 550, no local file); TUF_E_DOWNLOAD for every other failure, the sink's
// refusal included, with libcurl's words for it.
int TufFetchToSink(const TufTransport& transport, const std::string& url, long long maxLength,
                   const TufSink& sink, long long& received, TufError& error);

// The same into body.
int TufFetch(const TufTransport& transport, const std::string& url, long long maxLength,
             std::string& body, TufError& error);

// url with every byte but A-Z a-z 0-9 - . _ ~ (and "/" when keepSlash)
// percent-encoded, for names put into URLs and file names.
std::string TufPercentEncode(const std::string& text, bool keepSlash);
