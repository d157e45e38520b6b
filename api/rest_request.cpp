/*
 * Builds one HttpRequest from the RestRequest's fields, sends it through the client and hands the
 * result to the response.
 */
#include "api/rest_request.h"

#include "util/utf.h"

#include <algorithm>

void RestRequest::Execute(std::chrono::steady_clock::time_point deadline)
{
    // Reset first, so a TransportError thrown by send leaves 0.
    answered_status_ = 0;
    HttpRequest request;
    request.method = Method;
    request.timeout = Timeout;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is kept at 1 ms or more even when the deadline has passed, and never above
        // the request's own total limit. The timeout is then cut to that limit.
        request.total_limit = std::clamp(left, std::chrono::milliseconds(1), request.total_limit);
        request.timeout = std::min(request.timeout, request.total_limit);
    }
    request.stop = stop;
    request.headers.emplace_back("Authorization", utf16_to_utf8(Authorization));
    if (Method == "POST" && !ContentType.empty()) request.headers.emplace_back("Content-Type", ContentType);
    HttpResult result = client_.send(std::move(request));
    answered_status_ = result.status;
    response_.assign(std::move(result));
}
