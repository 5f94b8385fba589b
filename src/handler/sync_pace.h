// The pace of a synchronisation started from the page or the command line: how long a page may
// stay silent and how long a retry waits. A release keeps the defaults of service/acquisition/sync.h and
// request/http_client.h. A test build also reads TALLYGLASS_TEST_SYNC_PACE: "fast" makes every
// retry wait a hundredth of its time (a server's Retry-After included) and the stall rule one
// second, so that a soak of thousands of synchronisations through the real command line, against
// a service that fails often, runs in minutes rather than hours.
#pragma once

#include "request/http_client.h"
#include "service/acquisition/sync.h"

namespace tallyglass::handler {

// Adjusts options and limits for the pace this build and its environment ask for.
void ApplySyncPace(request::ClientOptions& options, service::SyncLimits& limits);

}  // namespace tallyglass::handler
