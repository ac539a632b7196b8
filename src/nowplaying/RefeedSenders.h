#pragma once
#include <string>
#include <string_view>

class CStatusLog;
class CUrlRefeedRequests;
class CWireService;

// The refeed step of one good story: the COM refeed, the UDP refeed, every URL refeed in list
// order and the File refeed, each enabled one with the text of its own format. Only the URL
// requests leave the calling thread; failures are reported by status lines where a target has one.
void SendRefeeds(CWireService& service, std::string_view rawBlock, CUrlRefeedRequests& urlRequests, CStatusLog& log);

// The daily log's trace of a URL refeed, "URL Refeed: format=%d, %s": the values of the query keys
// password and partnerKey and any user information of the URL become "***", CR and LF are shown
// as \r and \n.
std::string UrlRefeedTraceLine(int format, std::string_view url);
