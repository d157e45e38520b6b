#pragma once

#include "sync/run_texts.h"

// Hands the notice to the desktop's notification service on the session
// bus, which keeps it on screen after the process ends. Whether the service
// took it: not without a bus, without the service, or when it does not
// answer within a second.
bool send_desktop_notice(const EndNotice& notice);
