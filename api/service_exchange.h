#pragma once

#include <string>

// One request to the service as the log names it. The URL carries no
// credentials: the token travels in the Authorization header alone.
struct ServiceExchange {
    std::string method;
    std::u16string url;
    long status = 0;  // 0: no answer came
};
