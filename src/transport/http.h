// Every exchange with the register's HTTP service goes through here. The worker
// returns the answer body on status 200 with a body, and the empty text in every
// other case; it never throws and never touches the last-error record.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Client;
}
namespace tinyxml2 {
class XMLElement;
}

// A client for one request: fixed time-outs (connect 15 s, read 180 s), the
// register's default headers, basic authentication, keep-alive.
std::unique_ptr<httplib::Client> makeClient(const std::string& baseURL, const std::string& userName,
                                            const std::string& userPass);

std::string getURL(std::string baseURL, std::string path, std::string userName,
                   std::string userPass);
std::string postURLJSON(std::string baseURL, std::string path, std::string data,
                        std::string userName, std::string userPass);
std::string postURLXML(std::string baseURL, std::string path, std::string data,
                       std::string userName, std::string userPass);

std::string sendGet(std::string baseURL, std::string path, std::string userName,
                    std::string userPass);
std::string sendPostJSON(std::string baseURL, std::string path, std::string data,
                         std::string userName, std::string userPass);

// Last error code 2, methodName + " HTTP error"; returns false.
bool processHttpError(std::string_view methodName);
// Copies "message/resultDescription" and "result" of a 1.05 error answer into the
// last error; returns false.
bool processErrorMessageFromXMLAnswer(const tinyxml2::XMLElement* element);

// Percent-encodes a value for a query string: letters, digits and "-._~" pass
// unchanged, every other byte becomes "%XX".
std::string encodeQueryValue(std::string_view value);
