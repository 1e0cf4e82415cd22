#pragma once
// libcurl, loaded at the first FTP session rather than linked: linked, the
// library and what it needs (gnutls, Kerberos, LDAP, SSH, RTMP, HTTP/2, IDN
// ...) are mapped and relocated at every start, some 3.5 MB of pages that a
// recorder which never opens an FTP session would hold all day. The upload
// client has its own sockets; only the settings page's session uses libcurl.
#include <curl/curl.h>

#include <string>

namespace km7t {

struct CurlApi {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// Loads libcurl and runs its global initialisation, once per process
// (thread-safe). Null when it cannot be loaded; `error` then says why.
const CurlApi* LoadCurl(std::string& error);

}  // namespace km7t
