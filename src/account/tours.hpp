// Guided-tour outcomes kept per account in app.json, and the background
// check-in that reports them with the application's version.
#pragma once
#include <atomic>
#include <map>
#include <string>

#include "account/host.hpp"
#include "util/json.hpp"

namespace auth {

// {token, version, tour, plugin_tours}: also the body of the session check.
kelvra::Json check_in(const std::string& token, Host& h);
// Posts the body to "/validate" on a detached thread and returns at once.
void note_build(kelvra::Json body);
// "finished" is final; any other kept outcome gives way to the new one.
std::string better_tour(const std::string& kept, const std::string& fresh);
// Throws UserError("Not a tour outcome: …") unless the trimmed text is one.
std::string checked_outcome(const std::string& outcome);

std::string tour_get(Host& h);
std::string tour_set(Host& h, const std::string& outcome);
std::map<std::string, std::string> plugin_tours_get(Host& h);
std::map<std::string, std::string> plugin_tour_set(Host& h, const std::string& plugin, const std::string& outcome);

// Check-ins still running (tests wait for them; nothing else should).
int checkins_in_flight();

}  // namespace auth
