#pragma once

#include "api/rest_client.h"
#include "api/rest_response.h"

#include <chrono>
#include <stop_token>
#include <string>

// One endpoint's request: method, time limit and its one parameter, the
// Authorization header, sent exactly as stored.
class RestRequest {
public:
    RestRequest(RestClient& client, RestResponse& response, std::chrono::milliseconds timeout)
        : Timeout(timeout), client_(client), response_(response)
    {
    }

    std::string Method = "GET";
    std::u16string Authorization;
    std::string ContentType;  // sent with a POST; its body is always empty
    std::chrono::milliseconds Timeout;
    // Asked from another thread, ends the exchange in flight (Execute then
    // throws); a default token never stops.
    std::stop_token stop;

    // The answer, whatever its status, goes to the response; a transport
    // failure throws TransportError and leaves the response as it was. The
    // exchange is cut at `deadline` however its bytes still come.
    void Execute(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    // The status of the answer to the last Execute, even one whose body a
    // listener of the response refused; 0 when no answer came.
    long AnsweredStatus() const { return answered_status_; }

private:
    RestClient& client_;
    RestResponse& response_;
    long answered_status_ = 0;
};
