#pragma once

#include "http/transport.h"

#include <string>

// The exchanges a run makes with the service.
enum class ServiceCall { status, page, confirmation };

// One request to the service as the log names it. The URL carries no
// credentials: the token travels in the Authorization header alone.
struct ServiceExchange {
    std::string method;
    std::u16string url;
    ServiceCall call = ServiceCall::page;
    long status = 0;  // 0: no answer came
    LostExchange lost = LostExchange::final;  // how, when no answer came
};
