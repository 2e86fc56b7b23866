// The workbench page under /ui/ and its control API under /control/, on the
// simulator's own port. Both are for the till's own browser and scripts: they
// need no register credentials, and answer only requests addressed to the
// loopback by name or number.
#pragma once

#include <mutex>
#include <string_view>

#include <httplib.h>

#include "service.h"

namespace sim {

// Paths of the page and of the control API, which faults, credentials and the
// request log leave alone.
bool isWorkbenchPath(std::string_view path);

// Refuses (and answers) a workbench request that could come from a page of
// another site: a Host other than the loopback (a name rebound to this
// machine), or a control call that is no JSON (a form any site may post).
bool refuseForeignWorkbenchRequest(const httplib::Request& req, httplib::Response& res);

void addWorkbenchRoutes(httplib::Server& server, Service& service, std::mutex& lock);

}  // namespace sim
