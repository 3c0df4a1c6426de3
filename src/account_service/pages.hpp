// The service's own web pages, opened from the sign-in screen in the user's
// browser: plain HTML with no script, served under a strict content policy.
#pragma once
#include <string>

namespace account_service::pages {

// The Content-Security-Policy header of every page.
const std::string& policy();

// Each a whole HTML document.
std::string terms();
std::string privacy();
std::string forgot();
std::string signup_form(const std::string& error, const std::string& email);
std::string signup_made();
std::string no_browser_sign_in();
std::string refused(const std::string& sentence);
std::string not_found();

std::string escape(const std::string& text);

}  // namespace account_service::pages
